// extension.js in plain node, with a stand-in for the `vscode` module: which program the
// debug adapter is started as on each platform, what happens when the setting names
// nothing, and how F5 without a launch.json is filled in.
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

before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodebug-extension-'));
    fs.mkdirSync(path.join(dir, 'scripts'));
    wrapper = path.join(dir, 'scripts', 'kvodbg-dap');
    exe = path.join(dir, 'kvodbg.exe');
    fs.writeFileSync(wrapper, '#!/usr/bin/env bash\n');
    fs.writeFileSync(exe, '');
});

after(() => fs.rmSync(dir, { recursive: true, force: true }));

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

test('activation registers the adapter factory and the configuration provider for kvodebug', () => {
    const stub = activated();
    assert.equal(typeof stub.factory.createDebugAdapterDescriptor, 'function');
    assert.equal(typeof stub.provider.resolveDebugConfiguration, 'function');
    assert.equal(stub.context.subscriptions.length, 2, 'both are disposed with the extension');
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
                const howToSet = /kvodebug\.adapterPath.*scripts\/kvodbg-dap.*kvodbg\.exe/;

                // The factory refuses by throwing: the editor shows the message.
                assert.throws(
                    () => onPlatform(platform, () => stub.factory.createDebugAdapterDescriptor(session())),
                    (error) => c.says.test(error.message) && howToSet.test(error.message)
                );

                // F5 stops before a session exists and offers the settings.
                stub.answer = 'Open Settings';
                const config = onPlatform(platform, () =>
                    stub.provider.resolveDebugConfiguration(undefined, {})
                );
                assert.equal(config, undefined, 'no session starts');
                assert.equal(stub.errors.length, 1);
                assert.match(stub.errors[0].message, c.says);
                assert.match(stub.errors[0].message, howToSet);
                assert.deepEqual(stub.errors[0].items, ['Open Settings']);
                await new Promise(setImmediate); // the button's answer is a promise
                assert.deepEqual(stub.executed, [['workbench.action.openSettings', 'kvodebug.adapterPath']]);
            });
        }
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
