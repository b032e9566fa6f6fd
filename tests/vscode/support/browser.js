// Debian's Chromium, found on PATH, driven by playwright-core: headless, in a fresh profile,
// with everything that would reach out to the network turned off (the machine has none).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

function chromiumOnPath() {
    for (const dir of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
        const file = path.join(dir, 'chromium');
        try {
            fs.accessSync(file, fs.constants.X_OK);
            return file;
        } catch {
            // not here
        }
    }
    throw new Error("chromium is not on PATH: bash scripts/setup.sh installs Debian's chromium package");
}

// Resolves with { context, page, close() }; close() also removes the profile.
async function launchBrowser(viewport) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodebug-chromium-'));
    const args = [
        '--headless',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
    ];
    // Chromium's sandbox refuses to run as root; as any other user it stays on.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumOnPath(),
        // Its crash reports and caches go under the home folder whatever the profile is.
        env: { ...process.env, XDG_CONFIG_HOME: path.join(profile, 'config'), XDG_CACHE_HOME: path.join(profile, 'cache') },
        headless: true,
        chromiumSandbox: true, // playwright adds no --no-sandbox of its own
        args,
        viewport,
    });
    const page = context.pages()[0] || (await context.newPage());
    return {
        context,
        page,
        async close() {
            await context.close();
            fs.rmSync(profile, { recursive: true, force: true });
        },
    };
}

module.exports = { launchBrowser, chromiumOnPath };
