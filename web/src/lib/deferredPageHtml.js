// The built page shows its splash first and loads itself behind it. Vite
// writes the page's style sheet and module script into the head, where the
// style sheet holds back the window's first frame until it is loaded and
// parsed, and the script is compiled and run before that frame too. This
// plugin puts a small inline loader in their place: after the first frame
// (or after 100 ms, in a window that draws no frames) it adds the style
// sheet, and once the sheet has loaded (or failed) the script, so the page
// never runs unstyled. The loader takes its own element out of the page.
// The splash's own style (index.html) carries its colours as fallbacks,
// since it is drawn before the sheet is there.
//
// Only the build is changed: the development server keeps its own tags.

const SCRIPT_TAG = /[ \t]*<script type="module" crossorigin src="([^"]+)"><\/script>\n?/g
const SHEET_TAG = /[ \t]*<link rel="stylesheet" crossorigin href="([^"]+)">\n?/g

function loader(sheet, script) {
  return `    <script>
      (() => {
        let started = false
        const load = () => {
          if (started) return
          started = true
          const sheet = document.createElement('link')
          sheet.rel = 'stylesheet'
          sheet.crossOrigin = ''
          sheet.href = ${JSON.stringify(sheet)}
          sheet.onload = sheet.onerror = () => {
            const script = document.createElement('script')
            script.type = 'module'
            script.crossOrigin = ''
            script.src = ${JSON.stringify(script)}
            document.head.append(script)
          }
          document.head.append(sheet)
        }
        requestAnimationFrame(() => setTimeout(load))
        setTimeout(load, 100)
        // Its work is scheduled: the page keeps only its own module script.
        document.currentScript.remove()
      })()
    </script>
`
}

// Answers the page with its one style sheet and its one module script
// loaded by the loader; a page with any other number of either, or with no
// head to put the loader in, is refused, as the program embeds exactly
// those three files.
export function deferPageLoad(html) {
  const scripts = [...html.matchAll(SCRIPT_TAG)].map((match) => match[1])
  const sheets = [...html.matchAll(SHEET_TAG)].map((match) => match[1])
  if (scripts.length !== 1 || sheets.length !== 1) {
    throw new Error(
      `deferred page load: the built page has ${scripts.length} module script(s) and ${sheets.length} style sheet(s), not one of each`,
    )
  }
  const stripped = html.replace(SCRIPT_TAG, '').replace(SHEET_TAG, '')
  const headEnd = /[ \t]*<\/head>/
  if (!headEnd.test(stripped)) throw new Error('deferred page load: the built page has no </head> for its loader')
  return stripped.replace(headEnd, `${loader(sheets[0], scripts[0])}  </head>`)
}

export function deferredPageHtml() {
  return {
    name: 'orvalt-deferred-page',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: deferPageLoad,
    },
  }
}
