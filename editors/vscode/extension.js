// Makes the kvodbg debug adapter an ordinary debugger of the editor: starts it from the
// setting kvodebug.adapterPath, and lets F5 on an open .as file debug it without a
// launch.json. Plain JavaScript, loaded as it is: no build step.
'use strict';

const fs = require('fs');
const path = require('path');
const vscode = require('vscode');

const DEBUG_TYPE = 'kvodebug';
const LANGUAGE = 'kvoscript';
const SETTING = 'adapterPath';

const HOW_TO_SET =
    'Set kvodebug.adapterPath (File > Preferences > Settings, search for kvodebug.adapterPath): ' +
    'on Linux the path of scripts/kvodbg-dap in a built kvodebug checkout, ' +
    'on Windows the path of kvodbg.exe.';

// What starts the adapter, or why nothing can: { command, args } or { error }.
// On Windows the setting names kvodbg.exe, which speaks the protocol with --dap; elsewhere
// it names the wrapper script that runs kvodbg.exe under Wine, which bash runs (so the
// script needs no execute bit). A relative path counts from the workspace folder.
function adapterCommand(setting, platform, folderPath) {
    const given = typeof setting === 'string' ? setting.trim() : '';
    if (!given) return { error: `kvodebug: no debug adapter is set. ${HOW_TO_SET}` };
    const file = path.isAbsolute(given) || !folderPath ? given : path.join(folderPath, given);
    let isFile = false;
    try {
        isFile = fs.statSync(file).isFile();
    } catch {
        isFile = false;
    }
    if (!isFile)
        return {
            error: `kvodebug: kvodebug.adapterPath names no file: ${file}. ${HOW_TO_SET}`,
        };
    if (platform === 'win32') return { command: file, args: ['--dap'] };
    return { command: 'bash', args: [file] };
}

function settingFor(folder) {
    return vscode.workspace.getConfiguration('kvodebug', folder ? folder.uri : undefined).get(SETTING);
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
        const folder = session.workspaceFolder;
        const found = adapterCommand(settingFor(folder), process.platform, folder && folder.uri.fsPath);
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
        const found = adapterCommand(settingFor(folder), process.platform, folder && folder.uri.fsPath);
        if (found.error) {
            showSettingError(found.error);
            return undefined;
        }
        return config;
    },
};

function activate(context) {
    context.subscriptions.push(
        vscode.debug.registerDebugAdapterDescriptorFactory(DEBUG_TYPE, descriptorFactory),
        vscode.debug.registerDebugConfigurationProvider(DEBUG_TYPE, configurationProvider)
    );
}

function deactivate() {}

module.exports = { activate, deactivate, adapterCommand };
