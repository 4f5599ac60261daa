import { PRODUCT_NAME } from './src/lib/productName.js'

// Writes the product's name where an entry page says %PRODUCT_NAME% (its
// <title>, the splash), when it is built and when it is served for
// development, so the page's markup and its scripts share one spelling. It
// runs before Vite's own %NAME% replacement, which would otherwise warn.
export function productNameHtml() {
  return {
    name: 'orvalt-product-name',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => html.replaceAll('%PRODUCT_NAME%', PRODUCT_NAME),
    },
  }
}
