// The manifest against the adapter: the launch attributes the editor offers are the launch
// arguments kvodbg's adapter reads, from the one list both use
// (tools/kvodbg/dap/launch_arguments.h), with the same types, defaults and descriptions; the
// language, grammar and breakpoints fit together; and the package holds what it needs.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test, describe } = require('node:test');

const root = path.join(__dirname, '..');
const repo = path.join(root, '..', '..');
const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
const listPath = path.join(repo, 'tools', 'kvodbg', 'dap', 'launch_arguments.h');

// Splits C source into identifiers, string literals (unescaped) and single characters.
function cTokens(text) {
    const tokens = [];
    const escapes = { n: '\n', t: '\t', r: '\r', '\\': '\\', '"': '"', "'": "'", 0: '\0' };
    for (let i = 0; i < text.length; ) {
        const c = text[i];
        if (/\s/.test(c)) {
            ++i;
        } else if (text.startsWith('//', i)) {
            i = text.indexOf('\n', i) < 0 ? text.length : text.indexOf('\n', i);
        } else if (/[A-Za-z_]/.test(c)) {
            const m = /^[A-Za-z_]\w*/.exec(text.slice(i));
            tokens.push({ identifier: m[0] });
            i += m[0].length;
        } else if (c === '"') {
            let value = '';
            for (++i; text[i] !== '"'; ++i) {
                assert.ok(i < text.length && text[i] !== '\n', 'a string literal is closed on its line');
                if (text[i] === '\\') {
                    ++i;
                    assert.ok(text[i] in escapes, `known escape \\${text[i]}`);
                    value += escapes[text[i]];
                } else {
                    value += text[i];
                }
            }
            ++i;
            tokens.push({ string: value });
        } else {
            tokens.push({ punct: c });
            ++i;
        }
    }
    return tokens;
}

// The entries X(name, kind, default JSON text, description) of KVODBG_LAUNCH_ARGUMENTS.
function launchArguments() {
    const source = fs.readFileSync(listPath, 'utf8').replace(/\\\r?\n/g, ' ');
    const define = /^#define\s+KVODBG_LAUNCH_ARGUMENTS\(X\)(.*)$/m.exec(source);
    assert.ok(define, `${listPath} defines KVODBG_LAUNCH_ARGUMENTS(X)`);
    const tokens = cTokens(define[1]);
    const entries = [];
    let i = 0;
    const expect = (what) => {
        const t = tokens[i++];
        assert.ok(t && t.punct === what, `'${what}' in the list, entry ${entries.length + 1}`);
    };
    const strings = () => {
        // Adjacent literals are one string, as in C.
        let value = '';
        assert.ok(tokens[i] && tokens[i].string !== undefined, `a string, entry ${entries.length + 1}`);
        while (tokens[i] && tokens[i].string !== undefined) value += tokens[i++].string;
        return value;
    };
    while (i < tokens.length) {
        assert.equal(tokens[i++].identifier, 'X', 'the list is a sequence of X(...)');
        expect('(');
        const name = tokens[i++].identifier;
        expect(',');
        const kind = tokens[i++].identifier;
        expect(',');
        const defaultText = strings();
        expect(',');
        const description = strings();
        expect(')');
        assert.ok(name && kind, `entry ${entries.length + 1} has a name and a kind`);
        entries.push({ name, kind, defaultText, description });
    }
    return entries;
}

const jsonType = { String: 'string', Boolean: 'boolean', Number: 'number', Integer: 'integer' };

const debuggers = manifest.contributes.debuggers.filter((d) => d.type === 'kvodebug');
const debuggerEntry = debuggers[0];

describe('launch attributes against the adapter\'s launch arguments', () => {
    const list = launchArguments();
    const attributes = debuggerEntry.configurationAttributes.launch;

    test('the list is read: program, stopOnEntry, host, outDir, commonDir at least', () => {
        const names = list.map((e) => e.name);
        for (const name of ['program', 'stopOnEntry', 'host', 'outDir', 'commonDir'])
            assert.ok(names.includes(name), `${name} is in ${listPath}`);
        assert.equal(new Set(names).size, names.length, 'no name twice');
    });

    test('the manifest offers exactly the adapter\'s arguments', () => {
        assert.deepEqual(Object.keys(attributes.properties).sort(), list.map((e) => e.name).sort());
    });

    for (const entry of list) {
        test(`${entry.name}: type, default and description`, () => {
            const property = attributes.properties[entry.name];
            assert.ok(property, `${entry.name} is a launch attribute`);
            assert.ok(entry.kind in jsonType, `the kind ${entry.kind} has a JSON type`);
            assert.equal(property.type, jsonType[entry.kind]);
            const defaultValue = JSON.parse(entry.defaultText);
            assert.equal(typeof defaultValue, jsonType[entry.kind] === 'integer' ? 'number' : jsonType[entry.kind]);
            assert.deepEqual(property.default, defaultValue);
            assert.equal(property.description, entry.description);
        });
    }

    test('program is required, and only arguments are', () => {
        assert.ok(attributes.required.includes('program'));
        for (const name of attributes.required) assert.ok(name in attributes.properties, name);
    });

    // Ready-made configurations may only use what the adapter reads, with the right types.
    const configurations = [
        ...debuggerEntry.initialConfigurations.map((c, i) => ({ what: `initialConfigurations[${i}]`, c })),
        ...debuggerEntry.configurationSnippets.map((s) => ({ what: `snippet '${s.label}'`, c: s.body, snippet: true })),
    ];
    for (const { what, c, snippet } of configurations) {
        test(`${what} launches kvodebug with known attributes`, () => {
            assert.equal(c.type, 'kvodebug');
            assert.equal(c.request, 'launch');
            assert.equal(typeof c.name, 'string');
            assert.ok(c.program, 'it names a program');
            for (const [key, value] of Object.entries(c)) {
                if (['type', 'request', 'name'].includes(key)) continue;
                const property = attributes.properties[key];
                assert.ok(property, `${key} is a launch attribute`);
                // A snippet writes a string value as ^"text" (JSON text to insert).
                const shown = snippet && typeof value === 'string' && value.startsWith('^"') ? 'string' : typeof value;
                assert.equal(shown, property.type === 'integer' ? 'number' : property.type, key);
            }
        });
    }
});

describe('language, grammar and breakpoints', () => {
    const contributes = manifest.contributes;

    test('exactly one kvodebug debugger, for kvoscript files', () => {
        assert.equal(debuggers.length, 1);
        assert.deepEqual(debuggerEntry.languages, ['kvoscript']);
        assert.ok(!('program' in debuggerEntry) && !('runtime' in debuggerEntry), 'the extension starts the adapter');
        assert.ok(manifest.activationEvents.includes('onDebugResolve:kvodebug'));
    });

    test('kvoscript is the language of .as files, with breakpoints allowed', () => {
        const language = contributes.languages.find((l) => l.id === 'kvoscript');
        assert.ok(language);
        assert.deepEqual(language.extensions, ['.as']);
        assert.ok(contributes.breakpoints.some((b) => b.language === 'kvoscript'));
    });

    test('the grammar file exists and carries the scope name the manifest gives it', () => {
        const grammar = contributes.grammars.find((g) => g.language === 'kvoscript');
        const file = JSON.parse(fs.readFileSync(path.join(root, grammar.path), 'utf8'));
        assert.equal(file.scopeName, grammar.scopeName);
    });

    test('the adapter setting is a string, empty by default, that User settings set in a remote window too', () => {
        const setting = contributes.configuration.properties['kvodebug.adapterPath'];
        assert.equal(setting.type, 'string');
        assert.equal(setting.default, '');
        // In a remote window the editor drops "machine" and "machine-overridable" values
        // from the User settings; "window" ones are read there, in Remote and in workspace
        // settings alike.
        assert.equal(setting.scope, 'window');
    });

    test('the warm-up setting: seconds, 600 by default, 0 for none, read in a remote window; a script activates it', () => {
        const setting = contributes.configuration.properties['kvodebug.warmUpSeconds'];
        assert.deepEqual([setting.type, setting.default, setting.minimum, setting.scope], ['number', 600, 0, 'window']);
        // The wrapper takes 1 to 86400 seconds.
        assert.equal(setting.maximum, 86400);
        assert.ok(manifest.activationEvents.includes('onLanguage:kvoscript'));
    });

    test('the language configuration: ; comments, brackets, closing quotes, working patterns', () => {
        const configuration = JSON.parse(
            fs.readFileSync(path.join(root, contributes.languages[0].configuration), 'utf8')
        );
        assert.equal(configuration.comments.lineComment, ';');
        assert.deepEqual(configuration.brackets, [['{', '}'], ['(', ')']]);
        const closes = configuration.autoClosingPairs.map((p) => p.open + p.close);
        assert.deepEqual(closes.sort(), ['""', '()', '{}']);
        // The editor compiles these as JavaScript regular expressions; a bad one is dropped
        // without a word, so compile them here and try them.
        const regex = (p) => (typeof p === 'string' ? new RegExp(p) : new RegExp(p.pattern, p.flags));
        const word = regex(configuration.wordPattern);
        assert.equal(word.exec('x = total@2 + 1')[0], 'x');
        assert.equal('mes $ff'.match(new RegExp(word.source, 'g')).join(' '), 'mes $ff');
        const indent = regex(configuration.indentationRules.increaseIndentPattern);
        const outdent = regex(configuration.indentationRules.decreaseIndentPattern);
        const lines = [
            { line: '\tif total = 6 {', indent: true },
            { line: '\t} else {', indent: true, outdent: true },
            { line: '\tREPEAT 3', indent: true },
            { line: '\trepeat 3 : mes cnt : loop', indent: false },
            { line: '\tmes "{"', indent: false },
            { line: '\tmes 1 ; {', indent: false },
            { line: '\tloop', indent: false, outdent: true },
            { line: '\t}', indent: false, outdent: true },
            { line: '\tlooped = 1', indent: false },
        ];
        for (const l of lines) {
            assert.equal(indent.test(l.line), l.indent, `indent after ${JSON.stringify(l.line)}`);
            assert.equal(outdent.test(l.line), Boolean(l.outdent), `outdent of ${JSON.stringify(l.line)}`);
        }
    });
});

test('the package holds the extension and nothing of the tests or node_modules', () => {
    const vsce = path.join(root, 'node_modules', '@vscode', 'vsce', 'vsce');
    const listed = execFileSync(process.execPath, [vsce, 'ls', '--no-dependencies'], { cwd: root, encoding: 'utf8' })
        .split('\n')
        .filter(Boolean)
        .sort();
    assert.deepEqual(listed, [
        'README.md',
        'extension.js',
        'language-configuration.json',
        'package.json',
        'syntaxes/kvoscript.tmLanguage.json',
        'warm_up.js',
    ]);
});
