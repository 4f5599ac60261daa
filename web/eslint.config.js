import pluginVue from 'eslint-plugin-vue'
import globals from 'globals'

// Agent and user text reaches the page as plain text only: anything that
// parses a string as markup is an error, in components and in scripts alike.
const NO_MARKUP_SINKS = ['innerHTML', 'outerHTML', 'insertAdjacentHTML'].flatMap((property) => [
  {
    selector: `MemberExpression[property.name='${property}']`,
    message: `${property} parses text as markup; render plain text instead.`,
  },
  {
    selector: `MemberExpression[property.value='${property}']`,
    message: `${property} parses text as markup; render plain text instead.`,
  },
])

// The bridge is no module of the page: the window host injects it as a
// classic script, run by WebKit at document start, where only the browser's
// globals exist.
const BRIDGE_SCRIPT = 'src/host/bridge.js'

export default [
  { ignores: ['dist/**', 'node_modules/**'] },
  ...pluginVue.configs['flat/essential'],
  {
    files: ['**/*.{js,mjs,vue}'],
    ignores: [BRIDGE_SCRIPT],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.node },
    },
    rules: {
      'vue/no-v-html': 'error',
      'vue/multi-word-component-names': 'off',
      'no-restricted-syntax': ['error', ...NO_MARKUP_SINKS],
    },
  },
  {
    files: [BRIDGE_SCRIPT],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'script',
      globals: globals.browser,
    },
    rules: {
      'no-undef': 'error',
      'no-restricted-syntax': ['error', ...NO_MARKUP_SINKS],
    },
  },
]
