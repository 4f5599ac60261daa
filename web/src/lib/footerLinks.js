import { PRODUCT_NAME } from './productName.js'

// The maker's notice and addresses shown in the footer. They must be https
// addresses: the native side opens nothing else. The .example names are
// reserved and belong to nobody, so no real site is linked by accident.
export const FOOTER_LINKS = Object.freeze({
  notice: `© 2026 ${PRODUCT_NAME} ·`,
  siteText: 'orvalt-maresque.example',
  site: 'https://orvalt-maresque.example/',
  terms: 'https://orvalt-maresque.example/terms',
  privacy: 'https://orvalt-maresque.example/privacy',
})
