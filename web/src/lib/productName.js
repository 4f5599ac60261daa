// The product's name as the page spells it: the window title, the run
// notification, the footer's notice, the empty window's hint, and the page's
// <title> and splash (filled in from here when the page is built).
export const PRODUCT_NAME = 'Orvalt Maresque'
