import { describe, expect, it } from 'vitest'
import { toolBody, toolBodyText, toolName, toolSummary } from './toolUse.js'

// The parser's form: the name, a line break, the input as indented JSON.
const tool = (name, input) => `${name}\n${JSON.stringify(input, null, 2)}`

describe('toolName', () => {
  it.each([
    ['  Bash  \n{}', 'Bash'],
    ['Read', 'Read'],
    ['', ''],
  ])('%j gives %j', (content, name) => {
    expect(toolName(content)).toBe(name)
  })
})

describe('toolSummary', () => {
  it.each([
    ['description first', { command: 'ls', description: 'List files' }, 'description: List files'],
    ['a blank description passes to command', { description: '   ', command: 'npm test' }, 'command: npm test'],
    ['a non-string description passes to command', { description: 7, command: 'make' }, 'command: make'],
    ['the value is trimmed', { path: '  /tmp/a  ' }, 'path: /tmp/a'],
    ['file_path after path', { file_path: 'src/x.js', pattern: '*.js' }, 'file_path: src/x.js'],
    ['pattern', { pattern: 'TODO', query: 'q' }, 'pattern: TODO'],
    ['query last', { query: 'vue windowing' }, 'query: vue windowing'],
    ['no summary key', { content: 'text' }, null],
  ])('%s', (_, input, summary) => {
    expect(toolSummary(tool('Tool', input))).toBe(summary)
  })

  it.each([
    ['the name alone', 'Bash'],
    ['an input that is not JSON', 'Bash\n{ not json'],
    ['a null input', 'Bash\nnull'],
    ['an array input', 'Bash\n["description"]'],
    ['a string input', 'Bash\n"command: x"'],
  ])('none for %s', (_, content) => {
    expect(toolSummary(content)).toBeNull()
  })
})

describe('toolBody', () => {
  it.each([
    ['the name alone', 'Bash'],
    ['a null input', 'Bash\nnull'],
    ['a numeric input', 'Bash\n42'],
    ['a string input', 'Bash\n"hello"'],
    ['an input that is not JSON', 'Bash\n{ broken'],
  ])('shows the whole content, name line included, for %s', (_, content) => {
    expect(toolBody(content)).toEqual({ whole: content })
    expect(toolBodyText(content)).toBe(content)
  })

  it('gives one block per key: strings raw, the rest as two-space JSON', () => {
    const content = tool('Edit', { a_text: 'line 1\nline 2', b_number: 3, c_object: { deep: [1, true] }, d_null: null })
    expect(toolBodyText(content)).toBe(
      [
        'a_text:\nline 1\nline 2',
        'b_number:\n3',
        'c_object:\n{\n  "deep": [\n    1,\n    true\n  ]\n}',
        'd_null:\nnull',
      ].join('\n\n'),
    )
  })

  it('keys an array input by position', () => {
    expect(toolBody('Multi\n["x", {"y": 1}]')).toEqual({
      blocks: [
        { key: '0', value: 'x' },
        { key: '1', value: '{\n  "y": 1\n}' },
      ],
    })
  })
})
