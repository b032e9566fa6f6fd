// A private code-server (the VS Code that runs in a browser) for one test run: its own
// user data, extensions, configuration and XDG folders in a fresh temporary directory, bound
// to 127.0.0.1 on a port the system picks, without authentication; stopped with every
// process it started.
'use strict';

const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const packageDir = path.dirname(require.resolve('code-server/package.json'));
const entry = path.join(packageDir, require('code-server/package.json').bin['code-server']);

// What a fresh editor needs so that nothing but the test's own steps opens or asks: no
// welcome page, no git prompt about the checkout above the folder, no telemetry or update
// checks (the machine has no network), and one theme, whose colours the test reads.
const USER_SETTINGS = {
    'workbench.startupEditor': 'none',
    'workbench.colorTheme': 'Default Dark Modern',
    'workbench.tips.enabled': false,
    'git.openRepositoryInParentFolders': 'never',
    'telemetry.telemetryLevel': 'off',
    'extensions.autoCheckUpdates': false,
    'extensions.autoUpdate': false,
    'update.mode': 'none',
    'editor.minimap.enabled': false,
};

class CodeServer {
    constructor(logFile) {
        this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodebug-code-server-'));
        this.userData = path.join(this.dir, 'user-data');
        this.extensions = path.join(this.dir, 'extensions');
        this.config = path.join(this.dir, 'config.yaml');
        this.logFile = logFile;
        fs.mkdirSync(path.join(this.userData, 'User'), { recursive: true });
        fs.writeFileSync(this.userSettingsFile(), JSON.stringify(USER_SETTINGS, null, 2));
        fs.writeFileSync(this.config, 'bind-addr: 127.0.0.1:0\nauth: none\ncert: false\n');
        // code-server would write its default configuration and logs under the home folder.
        this.env = {
            ...process.env,
            XDG_CONFIG_HOME: path.join(this.dir, 'xdg-config'),
            XDG_DATA_HOME: path.join(this.dir, 'xdg-data'),
        };
        fs.writeFileSync(logFile, '');
    }

    userSettingsFile() {
        return path.join(this.userData, 'User', 'settings.json');
    }

    args(...rest) {
        return [entry, '--config', this.config, '--user-data-dir', this.userData, '--extensions-dir', this.extensions, ...rest];
    }

    // Runs code-server's command line to its end (installing or listing extensions).
    run(...rest) {
        const r = cp.spawnSync(process.execPath, this.args(...rest), { env: this.env, encoding: 'utf8', timeout: 120000 });
        fs.appendFileSync(this.logFile, `$ code-server ${rest.join(' ')}\n${r.stdout}${r.stderr}`);
        if (r.error) throw r.error;
        if (r.status !== 0) throw new Error(`code-server ${rest.join(' ')} exited with ${r.status}: ${r.stdout}${r.stderr}`);
        return r.stdout;
    }

    // Starts the server on folder and resolves with its address once it listens.
    start(folder, bound) {
        const child = cp.spawn(
            process.execPath,
            this.args('--disable-telemetry', '--disable-update-check', '--disable-workspace-trust',
                '--disable-getting-started-override', folder),
            // Its own process group, so that stop() reaches the extension host and the debug
            // adapter it starts as well.
            { env: this.env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] }
        );
        this.child = child;
        this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
        const log = fs.createWriteStream(this.logFile, { flags: 'a' });
        child.stdout.pipe(log);
        child.stderr.pipe(log);
        return new Promise((resolve, reject) => {
            let seen = '';
            const timer = setTimeout(() => fail(new Error(`code-server did not listen within ${bound} ms:\n${seen}`)), bound);
            const fail = (error) => {
                clearTimeout(timer);
                reject(error);
            };
            child.once('error', fail);
            this.exited.then(({ code, signal }) => fail(new Error(`code-server exited (${code ?? signal}):\n${seen}`)));
            child.stdout.on('data', (chunk) => {
                seen += chunk;
                const m = /HTTP server listening on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(seen);
                if (m) {
                    clearTimeout(timer);
                    resolve(m[1]);
                }
            });
        });
    }

    // Ends the server's process group (TERM, then KILL past the bound) and waits until none
    // of its processes is left; then removes its folders.
    async stop(bound) {
        const child = this.child;
        if (child && child.pid) {
            const group = -child.pid;
            const alive = () => {
                try {
                    process.kill(group, 0);
                    return true;
                } catch {
                    return false;
                }
            };
            const gone = async (ms) => {
                for (const start = Date.now(); Date.now() - start < ms; ) {
                    if (!alive()) return true;
                    await new Promise((r) => setTimeout(r, 50));
                }
                return !alive();
            };
            if (alive()) {
                process.kill(group, 'SIGTERM');
                if (!(await gone(bound))) {
                    process.kill(group, 'SIGKILL');
                    if (!(await gone(bound))) throw new Error(`code-server's processes (group ${child.pid}) outlived SIGKILL`);
                }
            }
            await this.exited;
        }
        fs.rmSync(this.dir, { recursive: true, force: true });
    }
}

module.exports = { CodeServer };
