// extension.js in plain node, with a stand-in for the `vscode` module: which program the
// debug adapter is started as on each platform, when a kvodebug checkout open as the
// workspace stands in for an empty setting, what happens when nothing names an adapter, how
// F5 without a launch.json is filled in, and the values a paused editor shows beside its
// lines.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, describe, before, after, beforeEach } = require('node:test');
const { loadExtension } = require('./support/vscode-stub');

const extensionPath = path.join(__dirname, '..', 'extension.js');

let dir; // a checkout-like folder with the adapter files the setting names
let wrapper, exe;
// Workspace folders: a built checkout, one not built yet, one with only a build (not a
// checkout), and an ordinary folder.
const folders = {};

function touch(...parts) {
    const file = path.join(...parts);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, '');
    return file;
}

before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodebug-extension-'));
    wrapper = touch(dir, 'scripts', 'kvodbg-dap');
    exe = touch(dir, 'kvodbg.exe');
    for (const name of ['built', 'unbuilt', 'buildOnly', 'plain']) folders[name] = path.join(dir, name);
    touch(folders.built, 'scripts', 'kvodbg-dap');
    touch(folders.built, 'build', 'win', 'bin', 'kvodbg.exe');
    touch(folders.unbuilt, 'scripts', 'kvodbg-dap');
    touch(folders.buildOnly, 'build', 'win', 'bin', 'kvodbg.exe');
    touch(folders.plain, 'main.as');
});

after(() => fs.rmSync(dir, { recursive: true, force: true }));

// What the message must say on each platform: the setting, its value and where to set it.
const howToSet = {
    linux: /Set kvodebug\.adapterPath to the full path of scripts\/kvodbg-dap in a built kvodebug checkout.*User tab/,
    win32: /Set kvodebug\.adapterPath to the full path of kvodbg\.exe .*User tab/,
};

// Runs fn with process.platform reading `platform`, as the extension host would there.
function onPlatform(platform, fn) {
    const original = Object.getOwnPropertyDescriptor(process, 'platform');
    Object.defineProperty(process, 'platform', { ...original, value: platform });
    try {
        return fn();
    } finally {
        Object.defineProperty(process, 'platform', original);
    }
}

function activated() {
    const stub = loadExtension(extensionPath);
    const context = { subscriptions: [] };
    stub.extension.activate(context);
    stub.context = context;
    stub.factory = stub.registered.factories.kvodebug;
    stub.provider = stub.registered.providers.kvodebug;
    return stub;
}

function session(folderPath) {
    const workspaceFolder = folderPath ? { uri: { fsPath: folderPath } } : undefined;
    return { type: 'kvodebug', workspaceFolder, configuration: {} };
}

function editor(fileName, languageId = 'kvoscript') {
    return { document: { fileName, languageId } };
}

test('activation registers the adapter factory, the configuration provider and the values beside the code', () => {
    const stub = activated();
    assert.equal(typeof stub.factory.createDebugAdapterDescriptor, 'function');
    assert.equal(typeof stub.provider.resolveDebugConfiguration, 'function');
    assert.equal(typeof stub.registered.inlineValues.kvoscript.provideInlineValues, 'function');
    assert.equal(typeof stub.registered.evaluatable.kvoscript.provideEvaluatableExpression, 'function');
    assert.equal(stub.context.subscriptions.length, 4, 'all are disposed with the extension');
});

describe('the variables a line reads, shown beside it while the script is paused', () => {
    const cases = [
        ['\ttotal = spins * 2', ['total', 'spins']],
        ['\tmes "total = " + total ; spins in a comment', ['total']],
        ['\tTotal += total // once, whatever the letter case', ['Total']],
        ['*add', []],
        ['\tgosub *add : goto *spin', []],
        ['\ta(cnt) = cnt * 2', ['a(cnt)', 'cnt']],
        ['\tmes strlen(t) + a(i, j + 1) + 1.5e3 + $ff + x@1', ['t', 'a(i, j + 1)', 'i', 'j', 'x@1']],
        ['\tif n < 100000 : repeat 3 : wait 1', ['n']],
        ['#include "total.as"', []],
        ['\tmes "a \\" quote"', []],
    ];
    const { lineVariables } = loadExtension(extensionPath).extension;
    for (const [text, names] of cases)
        test(JSON.stringify(text), () => {
            assert.deepEqual(lineVariables(text).map((v) => v.element || v.name), names);
            for (const v of lineVariables(text)) assert.equal(text.slice(v.start, v.end), v.name);
        });

    const lines = ['\ttotal = 0', '*loop', '\ttotal += a(cnt)', '\tmes total', '\tafter = 1'];
    const document = { lineAt: (n) => ({ text: lines[n] }) };
    const at = (line) => ({ start: { line, character: 0 }, end: { line, character: 0 } });

    test('every visible line up to the stop, each name looked up ignoring its case', () => {
        const stub = activated();
        const provider = stub.registered.inlineValues.kvoscript;
        const values = provider.provideInlineValues(document, { start: at(0).start, end: at(4).end },
            { frameId: 1, stoppedLocation: at(3) });
        assert.deepEqual(values.map((v) => [v.range.start.line, v.variableName, v.caseSensitiveLookup]),
            [[0, 'total', false], [2, 'total', false], [2, 'a', false], [2, 'cnt', false], [3, 'total', false]]);
        assert.ok(values.every((v) => v instanceof stub.module.InlineValueVariableLookup));
    });

    test('the mouse on an array access evaluates the element, elsewhere the word', () => {
        const stub = activated();
        const provider = stub.registered.evaluatable.kvoscript;
        const hover = (line, character) => provider.provideEvaluatableExpression(document, { line, character });
        assert.equal(hover(2, 10).expression, 'a(cnt)');
        assert.deepEqual([hover(2, 10).range.start.character, hover(2, 10).range.end.character], [10, 16]);
        assert.equal(hover(2, 13).expression, 'cnt');
        assert.equal(hover(2, 2).expression, 'total');
        assert.equal(hover(1, 2), undefined, 'a label');
    });
});

describe('the adapter the factory starts', () => {
    const cases = [
        { platform: 'linux', setting: () => wrapper, command: () => 'bash', args: () => [wrapper] },
        { platform: 'darwin', setting: () => wrapper, command: () => 'bash', args: () => [wrapper] },
        { platform: 'win32', setting: () => exe, command: () => exe, args: () => ['--dap'] },
        {
            platform: 'linux',
            name: 'a relative path from the workspace folder',
            setting: () => 'scripts/kvodbg-dap',
            folder: () => dir,
            command: () => 'bash',
            args: () => [wrapper],
        },
        {
            platform: 'win32',
            name: 'blanks around the path',
            setting: () => `  ${exe} `,
            command: () => exe,
            args: () => ['--dap'],
        },
    ];
    for (const c of cases) {
        test(`${c.platform}: ${c.name || 'an absolute path'}`, () => {
            const stub = activated();
            stub.settings.adapterPath = c.setting();
            const folder = c.folder ? c.folder() : undefined;
            const descriptor = onPlatform(c.platform, () =>
                stub.factory.createDebugAdapterDescriptor(session(folder))
            );
            assert.ok(descriptor instanceof stub.module.DebugAdapterExecutable);
            assert.equal(descriptor.command, c.command());
            assert.deepEqual(descriptor.args, c.args());
            assert.deepEqual(stub.errors, []);
        });
    }
});

describe('a setting that names no adapter: the session does not start and says how to set it', () => {
    const cases = [
        { name: 'not set', setting: () => undefined, says: /no debug adapter is set/ },
        { name: 'empty', setting: () => '', says: /no debug adapter is set/ },
        { name: 'blanks only', setting: () => '   ', says: /no debug adapter is set/ },
        { name: 'not a string', setting: () => 42, says: /no debug adapter is set/ },
        {
            name: 'a path to nothing',
            setting: () => path.join(dir, 'missing', 'kvodbg-dap'),
            says: /names no file: .*missing/,
        },
        { name: 'a directory', setting: () => path.join(dir, 'scripts'), says: /names no file/ },
    ];
    for (const c of cases) {
        for (const platform of ['linux', 'win32']) {
            test(`${platform}: ${c.name}`, async () => {
                const stub = activated();
                stub.settings.adapterPath = c.setting();
                stub.activeTextEditor = editor(path.join(dir, 'main.as'));
                // The factory refuses by throwing: the editor shows the message.
                assert.throws(
                    () => onPlatform(platform, () => stub.factory.createDebugAdapterDescriptor(session())),
                    (error) => c.says.test(error.message) && howToSet[platform].test(error.message)
                );

                // F5 stops before a session exists and offers the settings.
                stub.answer = 'Open Settings';
                const config = onPlatform(platform, () =>
                    stub.provider.resolveDebugConfiguration(undefined, {})
                );
                assert.equal(config, undefined, 'no session starts');
                assert.equal(stub.errors.length, 1);
                assert.match(stub.errors[0].message, c.says);
                assert.match(stub.errors[0].message, howToSet[platform]);
                assert.deepEqual(stub.errors[0].items, ['Open Settings']);
                await new Promise(setImmediate); // the button's answer is a promise
                assert.deepEqual(stub.executed, [['workbench.action.openSettings', 'kvodebug.adapterPath']]);
            });
        }
    }
});

describe('an empty setting with a kvodebug checkout open as the workspace', () => {
    const builtWrapper = () => path.join(folders.built, 'scripts', 'kvodbg-dap');
    const builtExe = () => path.join(folders.built, 'build', 'win', 'bin', 'kvodbg.exe');
    const started = [
        { name: 'the session\'s folder', platform: 'linux', folder: 'built', command: 'bash', args: () => [builtWrapper()] },
        { name: 'the session\'s folder', platform: 'win32', folder: 'built', command: builtExe, args: () => ['--dap'] },
        {
            name: 'another folder of the workspace',
            platform: 'linux',
            folder: 'plain',
            others: ['unbuilt', 'built'],
            command: 'bash',
            args: () => [builtWrapper()],
        },
        { name: 'no session folder', platform: 'linux', others: ['built'], command: 'bash', args: () => [builtWrapper()] },
    ];
    for (const c of started) {
        test(`${c.platform}, ${c.name}: the checkout's adapter starts`, () => {
            const stub = activated();
            stub.folders = [c.folder, ...(c.others || [])].filter(Boolean).map((f) => folders[f]);
            const descriptor = onPlatform(c.platform, () =>
                stub.factory.createDebugAdapterDescriptor(session(c.folder && folders[c.folder]))
            );
            const command = typeof c.command === 'function' ? c.command() : c.command;
            assert.deepEqual([descriptor.command, descriptor.args], [command, c.args()]);

            // F5 goes ahead too.
            stub.activeTextEditor = editor(path.join(folders.plain, 'main.as'));
            const folder = c.folder ? { uri: { fsPath: folders[c.folder] } } : undefined;
            const config = onPlatform(c.platform, () => stub.provider.resolveDebugConfiguration(folder, {}));
            assert.equal(config.program, path.join(folders.plain, 'main.as'));
            assert.deepEqual(stub.errors, []);
        });
    }

    test('a setting wins over the checkout', () => {
        const stub = activated();
        stub.settings.adapterPath = wrapper;
        stub.folders = [folders.built];
        const descriptor = onPlatform('linux', () => stub.factory.createDebugAdapterDescriptor(session(folders.built)));
        assert.deepEqual(descriptor.args, [wrapper]);
    });

    const refused = [
        {
            name: 'a checkout that is not built says so and how to build it',
            folder: 'unbuilt',
            says: /no debug adapter is set\. The kvodebug checkout .*unbuilt is not built \(no build.win.bin.kvodbg\.exe\): build it there with bash scripts\/test\.sh\./,
        },
        { name: 'a build without the wrapper script is no checkout', folder: 'buildOnly', says: /no debug adapter is set\. Set / },
        { name: 'an ordinary folder', folder: 'plain', says: /no debug adapter is set\. Set / },
        {
            name: 'an untrusted workspace\'s checkout is not run',
            folder: 'built',
            untrusted: true,
            says: /no debug adapter is set\. The kvodebug checkout open here is used only once the workspace is trusted\./,
        },
    ];
    for (const c of refused) {
        test(c.name, () => {
            const stub = activated();
            stub.folders = [folders[c.folder]];
            stub.trusted = !c.untrusted;
            assert.throws(
                () => onPlatform('linux', () => stub.factory.createDebugAdapterDescriptor(session(folders[c.folder]))),
                (error) => c.says.test(error.message) && howToSet.linux.test(error.message)
            );
        });
    }
});

describe('the configuration provider', () => {
    let stub;
    beforeEach(() => {
        stub = activated();
        stub.settings.adapterPath = wrapper;
    });
    const resolve = (config) => onPlatform('linux', () => stub.provider.resolveDebugConfiguration(undefined, config));

    test('F5 without a launch.json debugs the .as file in the active editor', () => {
        const script = path.join(dir, 'examples', 'main.as');
        stub.activeTextEditor = editor(script);
        assert.deepEqual(resolve({}), {
            type: 'kvodebug',
            request: 'launch',
            name: 'Debug main.as',
            program: script,
        });
        assert.deepEqual(stub.errors, []);
    });

    test('a launch configuration without a program gets the active script; others are kept', () => {
        const script = path.join(dir, 'other.as');
        stub.activeTextEditor = editor(script);
        const config = { type: 'kvodebug', request: 'launch', name: 'mine', stopOnEntry: true, outDir: '/tmp/o' };
        assert.deepEqual(resolve({ ...config }), { ...config, program: script });
        assert.deepEqual(resolve({ ...config, program: '' }), { ...config, program: script });
    });

    test('a configuration that names its program is left as it is', () => {
        stub.activeTextEditor = editor(path.join(dir, 'open.as'));
        const config = { type: 'kvodebug', request: 'launch', name: 'x', program: '${workspaceFolder}/main.as' };
        assert.deepEqual(resolve({ ...config }), config);
    });

    const nothingToDebug = [
        { name: 'no editor', editor: () => undefined },
        { name: 'an editor of another language', editor: () => editor(path.join(dir, 'notes.txt'), 'plaintext') },
    ];
    for (const c of nothingToDebug) {
        test(`F5 with ${c.name} and no program starts nothing and says why`, () => {
            stub.activeTextEditor = c.editor();
            assert.equal(resolve({}), undefined);
            assert.equal(resolve({ type: 'kvodebug', request: 'launch', name: 'no program' }), undefined);
            assert.equal(stub.errors.length, 2);
            for (const e of stub.errors) assert.match(e.message, /\.as script/);
        });
    }
});
