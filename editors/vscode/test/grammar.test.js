// The grammar tokenized by the editor's own libraries (vscode-textmate over the Oniguruma
// WebAssembly build) over a fixture with every construct, checked against a table of the
// scopes that chosen pieces of text must (and must not) carry.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test, before } = require('node:test');
const oniguruma = require('vscode-oniguruma');
const textmate = require('vscode-textmate');

const root = path.join(__dirname, '..');
const grammarPath = path.join(root, 'syntaxes', 'kvoscript.tmLanguage.json');
const fixturePath = path.join(__dirname, 'fixtures', 'constructs.as');

let lines; // per fixture line: { text, scopes: array of scope lists, one per character }

async function loadGrammar() {
    const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
    await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.length));
    const registry = new textmate.Registry({
        onigLib: Promise.resolve({
            createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
            createOnigString: (s) => new oniguruma.OnigString(s),
        }),
        loadGrammar: async (scopeName) => {
            if (scopeName !== 'source.kvoscript') return null;
            return textmate.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath);
        },
    });
    return registry.loadGrammar('source.kvoscript');
}

before(async () => {
    const grammar = await loadGrammar();
    assert.ok(grammar, 'the grammar loads');
    let stack = textmate.INITIAL;
    lines = fs
        .readFileSync(fixturePath, 'utf8')
        .replace(/\n$/, '')
        .split('\n')
        .map((text) => {
            const result = grammar.tokenizeLine(text, stack);
            stack = result.ruleStack;
            const scopes = new Array(text.length);
            for (const token of result.tokens)
                for (let i = token.startIndex; i < Math.min(token.endIndex, text.length); ++i)
                    scopes[i] = token.scopes;
            return { text, scopes };
        });
});

// Each case names a fixture line (counting from 1), a piece of its text (the first
// occurrence, or the one after `after`), a scope that every character of it carries, and
// optionally a scope that none of them carries.
const cases = [
    // comments
    { line: 1, text: '; constructs.as', scope: 'comment.line.semicolon.kvoscript' },
    { line: 6, text: '; a comment after code', scope: 'comment.line.semicolon.kvoscript' },
    { line: 6, text: 'total', scope: 'variable.other.kvoscript', not: 'comment' },
    { line: 6, text: '0', scope: 'constant.numeric.decimal.kvoscript', not: 'comment' },
    { line: 7, text: '// a second comment', scope: 'comment.line.double-slash.kvoscript' },
    // strings: a ; or // inside is text; escapes; the closing quote after an escaped one
    { line: 7, text: '"a;b // still text"', scope: 'string.quoted.double.kvoscript', not: 'comment' },
    { line: 8, text: '\\"', scope: 'constant.character.escape.kvoscript' },
    { line: 8, text: '\\"', after: 'hi', scope: 'constant.character.escape.kvoscript' },
    { line: 8, text: '\\\\', scope: 'constant.character.escape.kvoscript' },
    { line: 8, text: '\\n', scope: 'constant.character.escape.kvoscript' },
    { line: 8, text: ' end', scope: 'string.quoted.double.kvoscript', not: 'keyword' },
    { line: 8, text: '"', after: '\\n', scope: 'punctuation.definition.string.end.kvoscript' },
    // numbers in three forms; a name that starts with @ is not a number
    { line: 9, text: '$ff', scope: 'constant.numeric.hex.kvoscript' },
    { line: 9, text: '0xff', scope: 'constant.numeric.hex.kvoscript' },
    { line: 9, text: '0XAB', scope: 'constant.numeric.hex.kvoscript' },
    { line: 9, text: '255', scope: 'constant.numeric.decimal.kvoscript' },
    { line: 9, text: '@1', scope: 'variable.other.kvoscript', not: 'constant.numeric' },
    // labels: defined at the start of a line or statement, referenced by goto/gosub
    { line: 5, text: '*start', scope: 'entity.name.label.kvoscript' },
    { line: 5, text: '*', scope: 'punctuation.definition.label.kvoscript' },
    { line: 16, text: '*add', scope: 'entity.name.label.kvoscript' },
    { line: 20, text: '*again', scope: 'entity.name.label.kvoscript', not: 'keyword.operator' },
    { line: 10, text: 'gosub', scope: 'keyword.control.jump.kvoscript' },
    { line: 10, text: '*add', scope: 'entity.name.label.call.kvoscript', not: 'keyword.operator' },
    { line: 11, text: '*START', scope: 'entity.name.label.call.kvoscript' },
    { line: 11, text: 'goto', scope: 'keyword.control.jump.kvoscript' },
    // directives
    { line: 2, text: '#include', scope: 'keyword.control.directive.include.kvoscript' },
    { line: 2, text: '"util.as"', scope: 'string.quoted.double.include.kvoscript' },
    { line: 2, text: '; the helpers', scope: 'comment.line.semicolon.kvoscript' },
    { line: 3, text: '#INCLUDE', scope: 'keyword.control.directive.include.kvoscript' },
    { line: 4, text: '#define', scope: 'keyword.control.directive.kvoscript' },
    { line: 4, text: 'ignored ; a directive the runtime skips', scope: 'meta.preprocessor.kvoscript', not: 'comment' },
    // keywords, in any letter case, and the loop counter
    { line: 12, text: 'if', scope: 'keyword.control.conditional.kvoscript' },
    { line: 12, text: 'else', scope: 'keyword.control.conditional.kvoscript' },
    { line: 12, text: 'mes', scope: 'keyword.other.statement.kvoscript' },
    { line: 12, text: '{', scope: 'punctuation.section.block.begin.kvoscript' },
    { line: 12, text: '}', scope: 'punctuation.section.block.end.kvoscript' },
    { line: 13, text: 'repeat', scope: 'keyword.control.loop.kvoscript' },
    { line: 13, text: 'loop', scope: 'keyword.control.loop.kvoscript' },
    { line: 13, text: 'cnt', scope: 'variable.language.cnt.kvoscript' },
    { line: 13, text: ':', scope: 'punctuation.separator.statement.kvoscript' },
    { line: 14, text: 'WAIT', scope: 'keyword.other.statement.kvoscript' },
    { line: 15, text: 'end', scope: 'keyword.control.flow.kvoscript' },
    { line: 17, text: 'return', scope: 'keyword.control.flow.kvoscript' },
    { line: 16, text: '_d', scope: 'keyword.other.debug.kvoscript' },
    // operators: = assigns at the start of a statement and compares elsewhere
    { line: 6, text: '=', scope: 'keyword.operator.assignment.kvoscript' },
    { line: 12, text: '=', scope: 'keyword.operator.comparison.kvoscript' },
    { line: 14, text: '+=', scope: 'keyword.operator.assignment.kvoscript' },
    { line: 14, text: '--', scope: 'keyword.operator.assignment.compound.kvoscript' },
    { line: 14, text: '=', after: ': y', scope: 'keyword.operator.assignment.kvoscript' },
    { line: 14, text: '\\', scope: 'keyword.operator.arithmetic.kvoscript', not: 'constant.character.escape' },
    { line: 14, text: '*', scope: 'keyword.operator.arithmetic.kvoscript', not: 'entity.name.label' },
    { line: 14, text: '/', scope: 'keyword.operator.arithmetic.kvoscript', not: 'comment' },
    { line: 14, text: '(', scope: 'punctuation.section.parens.begin.kvoscript' },
    { line: 15, text: '!=', scope: 'keyword.operator.comparison.kvoscript' },
    { line: 15, text: '>=', scope: 'keyword.operator.comparison.kvoscript' },
    { line: 15, text: '&', scope: 'keyword.operator.bitwise.kvoscript' },
    { line: 15, text: '|', scope: 'keyword.operator.bitwise.kvoscript' },
    { line: 15, text: '!', after: '| ', scope: 'keyword.operator.logical.kvoscript' },
    // an unclosed string ends with its line: the next line is code again
    { line: 18, text: '"unclosed ; still text', scope: 'string.quoted.double.kvoscript', not: 'comment' },
    { line: 19, text: 'mes', scope: 'keyword.other.statement.kvoscript', not: 'string' },
];

function locate(c) {
    const line = lines[c.line - 1];
    assert.ok(line, `fixture line ${c.line} exists`);
    const from = c.after === undefined ? 0 : line.text.indexOf(c.after) + c.after.length;
    assert.ok(c.after === undefined || from >= c.after.length, `line ${c.line} has '${c.after}'`);
    const start = line.text.indexOf(c.text, from);
    assert.ok(start >= 0, `line ${c.line} has '${c.text}': ${line.text}`);
    return { line, start, end: start + c.text.length };
}

for (const c of cases) {
    const where = c.after === undefined ? '' : ` after '${c.after}'`;
    test(`line ${c.line}: '${c.text}'${where} is ${c.scope}`, () => {
        const { line, start, end } = locate(c);
        for (let i = start; i < end; ++i) {
            const scopes = line.scopes[i] || [];
            assert.ok(
                scopes.includes(c.scope),
                `column ${i + 1} ('${line.text[i]}') of line ${c.line} has ${c.scope}; it has ${scopes.join(' ')}`
            );
            if (c.not)
                assert.ok(
                    !scopes.some((s) => s === c.not || s.startsWith(c.not + '.')),
                    `column ${i + 1} ('${line.text[i]}') of line ${c.line} has no ${c.not}; it has ${scopes.join(' ')}`
                );
        }
    });
}
