// A tiny stand-in for the editor's `vscode` module: just what extension.js touches, with
// the calls it receives recorded, so the extension runs in plain node.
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
    };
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
        },
        window: {
            get activeTextEditor() {
                return stub.activeTextEditor;
            },
            showErrorMessage(message, ...items) {
                stub.errors.push({ message, items });
                return Promise.resolve(stub.answer);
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
        },
    };
    return stub;
}

// Loads extension.js afresh with `require('vscode')` answered by a new stub.
function loadExtension(extensionPath) {
    const stub = createStub();
    const originalLoad = Module._load;
    Module._load = function (request, ...rest) {
        return request === 'vscode' ? stub.module : originalLoad.call(this, request, ...rest);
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
