// Makes the kvodbg debug adapter an ordinary debugger of the editor: starts it from the
// setting kvodebug.adapterPath (or from the built kvodebug checkout open as the workspace),
// lets F5 on an open .as file debug it without a launch.json, and shows values beside the
// code of a paused script: the variables each visible line reads, at its end, and the
// element an array access names when the mouse rests on it. Plain JavaScript, loaded as it
// is: no build step.
'use strict';

const fs = require('fs');
const path = require('path');
const vscode = require('vscode');

const DEBUG_TYPE = 'kvodebug';
const LANGUAGE = 'kvoscript';
const SETTING = 'adapterPath';

// A kvodebug checkout opened as a workspace folder is used when the setting is empty: its
// wrapper script, once the build has made the adapter.
const CHECKOUT_WRAPPER = path.join('scripts', 'kvodbg-dap');
const CHECKOUT_ADAPTER = path.join('build', 'win', 'bin', 'kvodbg.exe');

// What to set, and where, on the machine the extension runs on (in a remote window, the
// remote one: the setting is read from the User, Remote or workspace settings there).
function howToSet(platform) {
    const what =
        platform === 'win32'
            ? 'the full path of kvodbg.exe (with kvodebug.ovx and kvorun.exe beside it)'
            : 'the full path of scripts/kvodbg-dap in a built kvodebug checkout on this machine';
    return (
        `Set kvodebug.adapterPath to ${what}: File > Preferences > Settings, User tab, ` +
        'search for kvodebug.adapterPath (or "kvodebug.adapterPath" in the user settings.json). ' +
        'Or open a built kvodebug checkout as the workspace folder.'
    );
}

function isFile(file) {
    try {
        return fs.statSync(file).isFile();
    } catch {
        return false;
    }
}

// On Windows the adapter is kvodbg.exe itself, which speaks the protocol with --dap;
// elsewhere it is the wrapper script that runs kvodbg.exe under Wine, which bash runs (so
// the script needs no execute bit).
function launch(file, platform) {
    return platform === 'win32' ? { command: file, args: ['--dap'] } : { command: 'bash', args: [file] };
}

// The adapter of the first built checkout among the folders; else the checkouts that are
// not built yet, for the message.
function checkoutAdapter(folderPaths, platform) {
    const unbuilt = [];
    for (const folder of folderPaths) {
        const wrapper = path.join(folder, CHECKOUT_WRAPPER);
        if (!isFile(wrapper)) continue;
        const exe = path.join(folder, CHECKOUT_ADAPTER);
        if (isFile(exe)) return { found: launch(platform === 'win32' ? exe : wrapper, platform) };
        unbuilt.push(folder);
    }
    return { unbuilt };
}

// What starts the adapter, or why nothing can: { command, args } or { error }.
// folderPaths are the workspace folders, the session's own first; a relative setting counts
// from that one. Only a trusted workspace's checkout is run: it is the workspace's code.
function adapterCommand(setting, platform, folderPaths = [], trusted = true) {
    const given = typeof setting === 'string' ? setting.trim() : '';
    if (given) {
        const file = path.isAbsolute(given) || !folderPaths.length ? given : path.join(folderPaths[0], given);
        if (!isFile(file))
            return { error: `kvodebug: kvodebug.adapterPath names no file: ${file}. ${howToSet(platform)}` };
        return launch(file, platform);
    }
    const checkout = checkoutAdapter(folderPaths, platform);
    if (checkout.found && trusted) return checkout.found;
    let why = '';
    if (checkout.found)
        why = ' The kvodebug checkout open here is used only once the workspace is trusted.';
    else if (checkout.unbuilt.length)
        why =
            ` The kvodebug checkout ${checkout.unbuilt[0]} is not built (no ${CHECKOUT_ADAPTER}): ` +
            'build it there with bash scripts/test.sh.';
    return { error: `kvodebug: no debug adapter is set.${why} ${howToSet(platform)}` };
}

function settingFor(folder) {
    return vscode.workspace.getConfiguration('kvodebug', folder ? folder.uri : undefined).get(SETTING);
}

// The workspace folders' paths, the given folder's first.
function folderPathsFor(folder) {
    const paths = folder ? [folder.uri.fsPath] : [];
    for (const f of vscode.workspace.workspaceFolders || [])
        if (!paths.includes(f.uri.fsPath)) paths.push(f.uri.fsPath);
    return paths;
}

function adapterFor(folder) {
    const trusted = vscode.workspace.isTrusted !== false;
    return adapterCommand(settingFor(folder), process.platform, folderPathsFor(folder), trusted);
}

function showSettingError(message) {
    const open = 'Open Settings';
    Promise.resolve(vscode.window.showErrorMessage(message, open)).then((choice) => {
        if (choice === open)
            vscode.commands.executeCommand('workbench.action.openSettings', 'kvodebug.adapterPath');
    });
}

const descriptorFactory = {
    createDebugAdapterDescriptor(session) {
        const found = adapterFor(session.workspaceFolder);
        // A thrown error stops the session; the editor shows its message.
        if (found.error) throw new Error(found.error);
        return new vscode.DebugAdapterExecutable(found.command, found.args);
    },
};

function activeScript() {
    const editor = vscode.window.activeTextEditor;
    return editor && editor.document.languageId === LANGUAGE ? editor.document : undefined;
}

const configurationProvider = {
    // F5 without a launch.json arrives here with an empty configuration: debug the script
    // in the active editor. A configuration without a program gets the same script.
    resolveDebugConfiguration(folder, config) {
        const script = activeScript();
        if (!config.type && !config.request && !config.name) {
            if (!script) {
                vscode.window.showErrorMessage(
                    'kvodebug: open a .as script to debug it, or add a launch.json configuration with its program.'
                );
                return undefined; // nothing starts
            }
            config.type = DEBUG_TYPE;
            config.request = 'launch';
            config.name = `Debug ${path.basename(script.fileName)}`;
        }
        if (config.program === undefined || config.program === '') {
            if (!script) {
                vscode.window.showErrorMessage(
                    'kvodebug: the launch configuration names no program and no .as script is open.'
                );
                return undefined;
            }
            config.program = script.fileName;
        }
        // Checked here too, so that a missing adapter stops the session before it starts
        // and the message offers the settings.
        const found = adapterFor(folder);
        if (found.error) {
            showSettingError(found.error);
            return undefined;
        }
        return config;
    },
};

// ---- Values beside the code -------------------------------------------------------------

// Words of the language that are no variable: statements, functions, the debug statement.
const NOT_VARIABLES = new Set(
    (
        'if else repeat loop goto gosub return end mes wait dim ddim sdim _d ' +
        'strlen strmid instr int double str abs limit length length2 length3 length4'
    ).split(' ')
);
const NAME_START = /[A-Za-z_@\u0080-\uffff]/;
const NAME_CHAR = /[\w@\u0080-\uffff]/;

// The variables a line reads or sets, each once, in order: { name, start, end, element },
// element being "a(i)" where the name is an array's with its indices (an element read the
// way the language writes it), columns counted from 0. Strings, comments, labels (a "*name"
// and the label after goto or gosub), numbers and the words of the language are left out; a
// directive line has none.
function lineVariables(text) {
    const found = [];
    const seen = new Set();
    if (/^\s*#/.test(text)) return found;
    for (let i = 0; i < text.length; ) {
        const c = text[i];
        if (c === '"') {
            for (++i; i < text.length && text[i] !== '"'; ++i) if (text[i] === '\\') ++i;
            ++i;
            continue;
        }
        if (c === ';' || (c === '/' && text[i + 1] === '/')) break;
        if (c === '*') {
            for (++i; i < text.length && NAME_CHAR.test(text[i]); ++i);
            continue;
        }
        if (/[0-9$]/.test(c) || (c === '.' && /[0-9]/.test(text[i + 1] || ''))) {
            for (++i; i < text.length && /[\w.]/.test(text[i]); ++i);
            continue;
        }
        if (!NAME_START.test(c)) {
            ++i;
            continue;
        }
        const start = i;
        for (++i; i < text.length && NAME_CHAR.test(text[i]); ++i);
        const name = text.slice(start, i);
        const key = name.toLowerCase();
        if (NOT_VARIABLES.has(key) || seen.has(key)) continue;
        seen.add(key);
        let element;
        let after = i;
        while (text[after] === ' ' || text[after] === '\t') ++after;
        if (text[after] === '(') {
            let depth = 0, j = after;
            for (; j < text.length; ++j) {
                if (text[j] === '(') ++depth;
                else if (text[j] === ')' && --depth === 0) break;
                else if (text[j] === '"' || text[j] === ';') break;
            }
            if (j < text.length && text[j] === ')') element = text.slice(start, j + 1);
        }
        found.push({ name, start, end: i, element });
    }
    return found;
}

// What a paused editor shows at the end of its lines: every variable read on each visible
// line up to the one the script stopped at, looked up by name among the Variables the
// adapter gave (the language ignores letter case).
const inlineValuesProvider = {
    provideInlineValues(document, viewport, context) {
        const values = [];
        const last = Math.min(viewport.end.line, context.stoppedLocation.end.line);
        for (let line = viewport.start.line; line <= last; ++line) {
            for (const v of lineVariables(document.lineAt(line).text)) {
                const range = new vscode.Range(line, v.start, line, v.end);
                values.push(new vscode.InlineValueVariableLookup(range, v.name, false));
            }
        }
        return values;
    },
};

// The mouse on an array's name in "a(i)" asks for the element, not the whole array.
const evaluatableExpressionProvider = {
    provideEvaluatableExpression(document, position) {
        for (const v of lineVariables(document.lineAt(position.line).text)) {
            if (position.character < v.start || position.character > v.end) continue;
            const text = v.element || v.name;
            return new vscode.EvaluatableExpression(
                new vscode.Range(position.line, v.start, position.line, v.start + text.length),
                text
            );
        }
        return undefined;
    },
};

function activate(context) {
    context.subscriptions.push(
        vscode.debug.registerDebugAdapterDescriptorFactory(DEBUG_TYPE, descriptorFactory),
        vscode.debug.registerDebugConfigurationProvider(DEBUG_TYPE, configurationProvider),
        vscode.languages.registerInlineValuesProvider(LANGUAGE, inlineValuesProvider),
        vscode.languages.registerEvaluatableExpressionProvider(LANGUAGE, evaluatableExpressionProvider)
    );
}

function deactivate() {}

module.exports = { activate, deactivate, adapterCommand, lineVariables };
