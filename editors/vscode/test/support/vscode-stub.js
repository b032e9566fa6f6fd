// A tiny stand-in for the editor's `vscode` module: just what extension.js touches, with
// the calls it receives recorded, so the extension runs in plain node; and for
// `child_process`, whose execFile calls are recorded and answered by the test.
'use strict';

const Module = require('node:module');

class DebugAdapterExecutable {
    constructor(command, args) {
        this.command = command;
        this.args = args;
    }
}

class Range {
    constructor(startLine, startCharacter, endLine, endCharacter) {
        this.start = { line: startLine, character: startCharacter };
        this.end = { line: endLine, character: endCharacter };
    }
}

class InlineValueVariableLookup {
    constructor(range, variableName, caseSensitiveLookup) {
        this.range = range;
        this.variableName = variableName;
        this.caseSensitiveLookup = caseSensitiveLookup;
    }
}

class EvaluatableExpression {
    constructor(range, expression) {
        this.range = range;
        this.expression = expression;
    }
}

function createStub() {
    const stub = {
        settings: {}, // kvodebug.* values by key
        folders: [], // paths of the workspace folders
        trusted: true, // whether the workspace is trusted
        activeTextEditor: undefined,
        errors: [], // messages shown with showErrorMessage
        executed: [], // commands run
        registered: { factories: {}, providers: {}, inlineValues: {}, evaluatable: {} },
        answer: undefined, // the button the user presses on an error message
        documents: [], // the open text documents: { fileName, languageId, uri }
        listeners: { open: [], terminate: [], configuration: [] },
        logged: [], // [level, text] written to the extension's output channel
        runs: [], // execFile calls: { command, args, reply(stdout), fail(message) }
    };
    const listen = (list) => (listener) => {
        stub.listeners[list].push(listener);
        return { dispose() {} };
    };
    const log = (level) => (text) => stub.logged.push([level, text]);
    stub.module = {
        DebugAdapterExecutable,
        Range,
        InlineValueVariableLookup,
        EvaluatableExpression,
        languages: {
            registerInlineValuesProvider(language, provider) {
                stub.registered.inlineValues[language] = provider;
                return { dispose() {} };
            },
            registerEvaluatableExpressionProvider(language, provider) {
                stub.registered.evaluatable[language] = provider;
                return { dispose() {} };
            },
        },
        workspace: {
            get workspaceFolders() {
                return stub.folders.length ? stub.folders.map((fsPath) => ({ uri: { fsPath } })) : undefined;
            },
            get isTrusted() {
                return stub.trusted;
            },
            getConfiguration(section) {
                return { get: (key) => (section === 'kvodebug' ? stub.settings[key] : undefined) };
            },
            get textDocuments() {
                return stub.documents;
            },
            // The folder whose path begins the document's, as the editor finds it.
            getWorkspaceFolder(uri) {
                const fsPath = stub.folders.find((f) => uri.fsPath.startsWith(f + '/'));
                return fsPath ? { uri: { fsPath } } : undefined;
            },
            onDidOpenTextDocument: listen('open'),
            onDidChangeConfiguration: listen('configuration'),
        },
        window: {
            get activeTextEditor() {
                return stub.activeTextEditor;
            },
            showErrorMessage(message, ...items) {
                stub.errors.push({ message, items });
                return Promise.resolve(stub.answer);
            },
            createOutputChannel(name, options) {
                stub.channel = { name, options };
                return { info: log('info'), error: log('error'), dispose() {} };
            },
        },
        commands: {
            executeCommand(...args) {
                stub.executed.push(args);
                return Promise.resolve();
            },
        },
        debug: {
            registerDebugAdapterDescriptorFactory(type, factory) {
                stub.registered.factories[type] = factory;
                return { dispose() {} };
            },
            registerDebugConfigurationProvider(type, provider) {
                stub.registered.providers[type] = provider;
                return { dispose() {} };
            },
            onDidTerminateDebugSession: listen('terminate'),
        },
    };
    stub.childProcess = {
        execFile(command, args, options, callback) {
            stub.runs.push({
                command,
                args,
                options,
                reply: (stdout) => callback(null, stdout, ''),
                fail: (message) => callback(Object.assign(new Error('failed'), { code: 1 }), '', message),
            });
        },
    };
    return stub;
}

// Loads extension.js afresh with `require('vscode')` and `require('child_process')`
// answered by a new stub.
function loadExtension(extensionPath) {
    const stub = createStub();
    const originalLoad = Module._load;
    Module._load = function (request, ...rest) {
        if (request === 'vscode') return stub.module;
        if (request === 'child_process') return stub.childProcess;
        return originalLoad.call(this, request, ...rest);
    };
    try {
        delete require.cache[require.resolve(extensionPath)];
        stub.extension = require(extensionPath);
    } finally {
        Module._load = originalLoad;
    }
    return stub;
}

module.exports = { loadExtension };
