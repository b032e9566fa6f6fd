// The packaged extension in a real VS Code (code-server, whose window is a remote one) in
// Debian's Chromium, used as the README tells a user to: install the .vsix, open
// examples/main.as, set kvodebug.adapterPath in the User settings, click a breakpoint into
// the gutter, F5 without a launch.json, step in, continue, run into the division by zero,
// and read what the editor, the call stack and the debug console show. Then
// examples/values.as: the Variables view at a stop (values beside the lines too), an array
// expanded and one of its elements set, the mouse on an element in the editor, a watchpoint
// from the Variables view's context menu, and the script's error as an exception stop with
// its values; then, with the extension's warm-up of the Wine server on (off until then), F5
// again. Every wait is on what the page shows (or the warm-up's status), bounded; each step
// leaves a screenshot in build/vscode-e2e/. The time from each F5 to the stop is printed
// ("F5 -> stopped ..."), not asserted: a figure of what a user sees, cold (no Wine server
// up, when nothing else of the checkout runs Wine) and warm.
'use strict';

const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it, before, after } = require('node:test');
const { CodeServer } = require('../support/code-server');
const { launchBrowser } = require('../support/browser');
const wb = require('../support/workbench');

const repo = path.resolve(__dirname, '..', '..', '..');
const examples = path.join(repo, 'examples');
const adapter = path.join(repo, 'scripts', 'kvodbg-dap');
const extensionDir = path.join(repo, 'editors', 'vscode');
const version = require(path.join(extensionDir, 'package.json')).version;
const vsix = path.join(extensionDir, `kvodebug-${version}.vsix`);
const out = path.join(repo, 'build', 'vscode-e2e');
const prefix = path.join(repo, 'build', 'win', 'wineprefix');

// What the wrappers say of the Wine server and of the warm-up's keeper.
const script = (...args) => cp.execFileSync('bash', args, { encoding: 'utf8' }).trim();
const serverState = () => script(path.join(repo, 'scripts', 'wine-server'), 'status', prefix);
const warmState = () => script(path.join(repo, 'scripts', 'kvodbg-warm'), 'status');

// Any one wait: the editor loading, Wine starting the adapter and the host on a busy machine.
const PATIENCE = 90000;

// The colours of Default Dark Modern, the theme the test's settings choose.
const COLOURS = {
    comment: 'rgb(106, 153, 85)',
    string: 'rgb(206, 145, 120)',
    number: 'rgb(181, 206, 168)',
    control: 'rgb(197, 134, 192)', // keyword.control: repeat, loop, gosub, if
    statement: 'rgb(86, 156, 214)', // keyword.other: mes, wait
    variable: 'rgb(156, 220, 254)',
};

let server, browser, page, url;
let shots = 0;
let failedStep; // the first step that failed; the later ones are skipped

async function screenshot(name) {
    const file = path.join(out, `${String(++shots).padStart(2, '0')}-${name}.png`);
    await page.screenshot({ path: file });
    return file;
}

// One step of the session. A step that fails leaves a screenshot of the page as it stood.
function step(name, shot, fn) {
    it(name, async (t) => {
        if (failedStep) return t.skip(`an earlier step failed: ${failedStep}`);
        try {
            await fn();
            if (shot) await screenshot(shot);
            // Nothing else went wrong on the way: an error that a request met shows as a toast.
            // (The last step closes the window: there is nothing left to read.)
            if (!page.isClosed()) assert.deepEqual(await errorToasts(), [], 'error messages on the page');
        } catch (error) {
            failedStep = name;
            if (page) {
                const file = await screenshot(`failed-${shot || 'step'}`).catch(() => undefined);
                if (file) error.message += `\n(the page: ${file}; code-server's log: ${server.logFile})`;
            }
            throw error;
        }
    });
}

// Picks an item of the context menu that stands open: the mouse on it, then Enter (the
// workbench's menus act on a key as on a click of their own).
async function menuItem(name) {
    const item = page.getByRole('menuitem', { name });
    await item.hover();
    await page.keyboard.press('Enter');
    await item.waitFor({ state: 'hidden' });
}

const errorToasts = () => page.locator('.notification-toast:has(.codicon-error)').allInnerTexts();

// Presses F5 and waits for the stop at main.as:6; prints the time between (what a user waits).
async function f5ToTheBreakpoint(how) {
    const stopped = page.locator('.debug-call-stack .monaco-list-row[aria-label="Stack Frame main, line 6, main.as"]');
    const server = serverState();
    const start = process.hrtime.bigint();
    await page.keyboard.press('F5');
    await stopped.waitFor();
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    console.log(`F5 -> stopped at main.as:6  ${ms.toFixed(0)} ms  (${how}; the Wine server was ${server} at F5)`);
}

// Sets one User setting in the settings file, as an edit of settings.json does.
function setUserSetting(key, value) {
    const file = server.userSettingsFile();
    const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
    settings[key] = value;
    fs.writeFileSync(file, JSON.stringify(settings, null, 2));
}

// Waits until the call stack shows exactly these rows and this state; an error message on
// the page ends the wait at once.
async function stackShows(what, rows, state) {
    const expected = JSON.stringify({ rows, state });
    let seen, errors;
    await wb.until(`${what}: the call stack showing ${expected}`, async () => {
        seen = JSON.stringify(await wb.callStack(page));
        errors = await errorToasts();
        return seen === expected || errors.length > 0;
    }, PATIENCE).catch((error) => {
        throw new Error(`${error.message}\nit showed ${seen}`);
    });
    assert.deepEqual(errors, [], `error messages on the page while waiting for ${what}`);
}

describe('the packaged extension in VS Code, driven in Chromium', { timeout: 20 * PATIENCE }, () => {
    before(() => {
        assert.ok(fs.existsSync(vsix), `${vsix} is missing: package it (cd editors/vscode && npm run package), as scripts/test.sh does`);
        assert.ok(fs.existsSync(path.join(repo, 'build', 'win', 'bin', 'kvodbg.exe')), 'build the adapter first (bash scripts/test.sh)');
        fs.mkdirSync(out, { recursive: true });
        for (const f of fs.readdirSync(out)) if (f.endsWith('.png')) fs.rmSync(path.join(out, f));
        server = new CodeServer(path.join(out, 'code-server.log'));
        // The first session starts as without the warm-up; a later step turns it on.
        setUserSetting('kvodebug.warmUpSeconds', 0);
    });

    after(async () => {
        // The browser first, then the server with the extension host and anything it started;
        // and the warm-up's keeper, in no process group of the server's, if a step failed
        // before the window's close ended it.
        if (browser) await browser.close();
        if (server) await server.stop(PATIENCE);
        script(path.join(repo, 'scripts', 'kvodbg-warm'), 'stop');
    });

    step('the .vsix installs into code-server 4.100.3 (VS Code 1.100.3)', null, async () => {
        const versions = server.run('--version');
        assert.match(versions, /^4\.100\.3 \S+ with Code 1\.100\.3/m);
        assert.match(server.run('--install-extension', vsix), /successfully installed/);
        assert.match(server.run('--list-extensions', '--show-versions'), new RegExp(`^kvodebug\\.kvodebug@${version}$`, 'm'));
        // examples/ as the workspace: no checkout whose adapter could stand in for the setting.
        url = await server.start(examples, PATIENCE);
        browser = await launchBrowser({ width: 1400, height: 900 });
        page = browser.page;
        page.setDefaultTimeout(PATIENCE);
        await page.goto(url);
        await page.getByRole('treeitem', { name: /^main\.as/ }).waitFor();
    });

    step('examples/main.as opens as kvoscript, coloured by the extension\'s grammar', 'coloured', async () => {
        await page.getByRole('treeitem', { name: /^main\.as/ }).click();
        const editor = wb.editorOf(page, 'main.as');
        await editor.locator('.view-lines .view-line').first().waitFor();
        await wb.until('the language kvoscript in the status bar', async () =>
            (await page.locator('[id="status.editor.mode"]').innerText()).trim() === 'kvoscript', PATIENCE);
        const expected = [
            { line: 1, piece: '; The demo script: a loop with a gosub', colour: 'comment' },
            { line: 3, piece: 'total', colour: 'variable' },
            { line: 4, piece: 'mes', colour: 'statement' },
            { line: 4, piece: '"adding 1 to 3"', colour: 'string' },
            { line: 5, piece: 'repeat', colour: 'control' },
            { line: 5, piece: '3', colour: 'number' },
            { line: 6, piece: 'gosub', colour: 'control' },
            { line: 9, piece: 'if', colour: 'control' },
            { line: 17, piece: 'wait', colour: 'statement' },
        ];
        // The grammar is applied a moment after the text shows: wait until all of it is.
        const misses = (lines) =>
            expected.filter((e) => {
                const line = lines.find((l) => l.number === e.line);
                const at = line ? line.text.indexOf(e.piece) : -1;
                if (at < 0) return true;
                return line.colours.slice(at, at + e.piece.length).some((c) => c !== COLOURS[e.colour]);
            });
        await wb.until('the kvoscript colours', async () => misses(await wb.editorLines(editor)).length === 0, PATIENCE)
            .catch(async (error) => {
                const lines = await wb.editorLines(editor);
                throw new Error(`${error.message}\nnot coloured as expected: ${JSON.stringify(misses(lines))}`);
            });
    });

    step('F5 before the adapter is set says what to set and where, and offers the settings', null, async () => {
        await wb.editorOf(page, 'main.as').locator('.view-lines').click();
        await page.keyboard.press('F5');
        const toast = page.locator('.notification-toast', { hasText: 'no debug adapter is set' });
        await toast.waitFor();
        const text = (await toast.innerText()).replace(/\s+/g, ' ');
        assert.match(text, /Set kvodebug\.adapterPath to the full path of scripts\/kvodbg-dap in a built kvodebug checkout on this machine/);
        assert.match(text, /File > Preferences > Settings, User tab, search for kvodebug\.adapterPath/);
        assert.equal(await page.locator('.debug-toolbar').isVisible(), false, 'no session started');
        await screenshot('no-adapter-message');
        await toast.getByRole('button', { name: 'Open Settings' }).click();
    });

    step('kvodebug.adapterPath set in the Settings editor\'s User tab, in this remote window', 'setting', async () => {
        const input = page.locator('.settings-editor input[aria-label="kvodebug.adapterPath"]');
        await input.waitFor().catch(async (error) => {
            // As when the setting's scope keeps User values out of a remote window.
            if (await page.locator('.settings-editor .settings-body').getByText('No Settings Found').isVisible())
                error.message += '\nthe User tab lists no kvodebug.adapterPath';
            throw error;
        });
        const tabs = page.locator('.settings-editor .settings-tabs-widget .action-label');
        assert.equal((await tabs.filter({ hasText: /^User$/ }).getAttribute('class')).includes('checked'), true, 'the User tab is open');
        assert.equal(await tabs.filter({ hasText: /^Remote/ }).count(), 1, 'a remote window, with Remote settings of its own');
        await input.fill(adapter);
        await wb.until('the User settings to hold the adapter', () =>
            JSON.parse(fs.readFileSync(server.userSettingsFile(), 'utf8'))['kvodebug.adapterPath'] === adapter, PATIENCE);
    });

    step('a click in the gutter sets a breakpoint on line 6', 'breakpoint', async () => {
        await page.getByRole('tab', { name: /^main\.as/ }).click();
        const editor = wb.editorOf(page, 'main.as');
        await wb.clickGutter(page, editor, 6);
        await wb.until('a breakpoint on line 6', async () =>
            (await wb.glyphsAt(editor, 6)).some((c) => /\bcodicon-debug-breakpoint\b/.test(c)), PATIENCE);
    });

    step('F5 without a launch.json stops at the breakpoint; the call stack shows where', 'stopped', async () => {
        assert.equal(fs.existsSync(path.join(examples, '.vscode', 'launch.json')), false);
        await wb.editorOf(page, 'main.as').locator('.view-lines').click();
        await f5ToTheBreakpoint('the warm-up off');
        await stackShows('the stop at main.as:6', ['Stack Frame main, line 6, main.as'], 'Paused on breakpoint');
        const editor = wb.editorOf(page, 'main.as');
        assert.deepEqual(await wb.until('the current line marked', async () => {
            const lines = await wb.currentFrameLines(editor);
            return lines.length && lines;
        }, PATIENCE), [6]);
        await wb.until('the script\'s first output in the debug console', async () =>
            (await wb.debugConsole(page)).includes('adding 1 to 3'), PATIENCE);
    });

    step('Step Into (F11) goes into the included util.as', 'stepped-in', async () => {
        await page.keyboard.press('F11');
        // A frame per gosub level: the subroutine's, then its caller's at the gosub line.
        await stackShows('the step into util.as',
            ['Stack Frame *add, line 3, util.as', 'Stack Frame main, line 6, main.as'], 'Paused on step');
        await wb.until('util.as in the active tab', async () =>
            /^util\.as/.test(await page.locator('.tabs-container .tab.active').getAttribute('aria-label')), PATIENCE);
    });

    step('Continue (F5) runs the subroutine and stops at the breakpoint again', 'continued', async () => {
        await page.keyboard.press('F5');
        await stackShows('the second stop at main.as:6', ['Stack Frame main, line 6, main.as'], 'Paused on breakpoint');
        await wb.until('the subroutine\'s output', async () => (await wb.debugConsole(page)).includes('added 1'), PATIENCE);
    });

    step('without the breakpoint, Continue runs into the division by zero: editor, call stack and debug console', 'exception', async () => {
        const editor = wb.editorOf(page, 'main.as');
        await wb.clickGutter(page, editor, 6);
        await wb.until('the breakpoint gone', async () =>
            !(await wb.glyphsAt(editor, 6)).some((c) => /\bcodicon-debug-breakpoint\b/.test(c)), PATIENCE);
        await page.keyboard.press('F5');
        // The host holds the faulting line: its main level, with the values there.
        await stackShows('the stop at the exception', ['Stack Frame main, line 22, main.as'],
            'Exception: Divide By Zero');
        await wb.until('the divisor in the Variables view', async () =>
            (await wb.variables(page)).includes('divisor, value 0'), PATIENCE);
        const widget = (await page.locator('.exception-widget').innerText()).replace(/\s+/g, ' ');
        assert.match(widget, /Exception has occurred: 0xC0000094 Divide By Zero at 0x[0-9a-f]{8}/);
        const address = /at (0x[0-9a-f]{8})/.exec(widget)[1];
        const report = `Exception: Divide By Zero at ${address}\n  last line main.as:22: result = total / divisor`;
        const shown = await wb.until('the exception in the debug console', async () => {
            const text = await wb.debugConsole(page);
            return text.includes(report) && text;
        }, PATIENCE);
        assert.ok(shown.indexOf('dividing by 0') < shown.indexOf(report), 'after what the script printed');
        assert.match(shown, /adding 1 to 3\s+added 1\s+added 2\s+added 3\s+total = 6\s+the sum is right\s+spins = 300\s+dividing by 0/);
    });

    step('Continue lets the host end of it; the session ends', 'ended', async () => {
        await page.keyboard.press('F5');
        await page.locator('.debug-toolbar').waitFor({ state: 'hidden' });
        assert.deepEqual((await wb.callStack(page)).rows, []);
    });

    step('values.as: at a breakpoint the Variables view shows the globals, values beside the lines', 'values', async () => {
        // Quick Open: the Run and Debug view stands where the explorer was.
        await page.keyboard.press('Control+P');
        await page.keyboard.type('values.as');
        await page.locator('.quick-input-list .monaco-list-row', { hasText: /values\.as/ }).first().click();
        const editor = wb.editorOf(page, 'values.as');
        await editor.locator('.view-lines .view-line').first().waitFor();
        await wb.clickGutter(page, editor, 13);
        await wb.until('a breakpoint on line 13', async () =>
            (await wb.glyphsAt(editor, 13)).some((c) => /\bcodicon-debug-breakpoint\b/.test(c)), PATIENCE);
        await editor.locator('.view-lines').click();
        await page.keyboard.press('F5');
        await stackShows('the stop at values.as:13', ['Stack Frame main, line 13, values.as'], 'Paused on breakpoint');
        // The one scope opens by itself.
        await wb.until('the globals', async () =>
            JSON.stringify(await wb.variables(page)) === JSON.stringify(['Scope Globals', 'i, value 3', 'name, value "kvo"',
                'rate, value 1.500000', 'squares, value int(10)', 'total, value 0']), PATIENCE)
            .catch(async (error) => {
                throw new Error(`${error.message}\nthe view showed ${JSON.stringify(await wb.variables(page))}`);
            });
        // Beside the lines that use them, up to the stop.
        await wb.until('total = 0 beside line 12 and i = 3 beside line 9', async () =>
            /total = 0\s*$/.test((await wb.shownLine(editor, 12)) || '') &&
            /i = 3\s*$/.test((await wb.shownLine(editor, 9)) || ''), PATIENCE);
    });

    step('the array expands; Set Value on an element; the mouse on squares(i) shows it', 'array', async () => {
        const row = wb.variableRow(page, 'squares');
        await row.click();
        await page.keyboard.press('ArrowRight');
        // The view draws the rows it has room for.
        await wb.until('the elements', async () => (await wb.variables(page)).includes('squares(3), value 9'), PATIENCE);
        const rows = await wb.variables(page);
        assert.deepEqual(rows.slice(rows.indexOf('squares(0), value 0'), rows.indexOf('squares(0), value 0') + 4),
            ['squares(0), value 0', 'squares(1), value 1', 'squares(2), value 4', 'squares(3), value 9']);
        await wb.variableRow(page, 'squares(3)').click({ button: 'right' });
        await menuItem(/^Set Value/);
        const input = page.locator('.debug-variables .monaco-inputbox input');
        await input.waitFor();
        await input.fill('50');
        await page.keyboard.press('Enter');
        await wb.until('the element set', async () => (await wb.variables(page)).includes('squares(3), value 50'), PATIENCE);
        // i is 3: the element the editor's squares(i) names.
        const editor = wb.editorOf(page, 'values.as');
        const token = editor.locator('.view-line span', { hasText: /^squares$/ }).first();
        await token.hover();
        const hover = page.locator('.debug-hover-widget');
        await wb.until('the hover of squares(i)', async () =>
            (await hover.isVisible()) && /50/.test(await hover.innerText()), PATIENCE);
        await page.keyboard.press('Escape');
        // Folded again, so that the rows below it are in sight.
        await wb.variableRow(page, 'squares').click();
        await page.keyboard.press('ArrowLeft');
        await wb.until('the array folded', async () => !(await wb.variables(page)).includes('squares(0), value 0'), PATIENCE);
    });

    step('Break on Value Change on total in the Variables view; Continue stops after it changed', 'watchpoint', async () => {
        await wb.variableRow(page, 'total').click({ button: 'right' });
        await menuItem(/^Break on Value Change/);
        await page.locator('.debug-variables').click({ position: { x: 5, y: 5 } });
        await page.keyboard.press('F5');
        // squares(0) adds nothing; squares(1) is the first change, on line 14, so line 15.
        await stackShows('the watchpoint', ['Stack Frame main, line 15, values.as'], 'Paused on data breakpoint');
        await wb.until('total changed', async () => (await wb.variables(page)).includes('total, value 1'), PATIENCE);
        await page.keyboard.press('F1');
        await page.keyboard.type('Remove All Breakpoints');
        await page.locator('.quick-input-list .monaco-list-row', { hasText: /Remove All Breakpoints/ }).first().click();
    });

    step('Continue runs into the script error: an exception stop with its message and the values there', 'script-error', async () => {
        await page.keyboard.press('F5');
        await stackShows('the script error', ['Stack Frame main, line 18, values.as'], 'Script error: return without gosub');
        const widget = (await page.locator('.exception-widget').innerText()).replace(/\s+/g, ' ');
        assert.match(widget, /Exception has occurred: script error return without gosub \(values\.as:18: return\)/);
        await wb.until('the values at the error', async () => (await wb.variables(page)).includes('total, value 71'), PATIENCE);
    });

    step('Continue ends the script as its host would have: its error in the debug console', 'script-ended', async () => {
        await page.keyboard.press('F5');
        await page.locator('.debug-toolbar').waitFor({ state: 'hidden' });
        const text = await wb.debugConsole(page);
        assert.match(text, /total = 71\s+scaled: 106\.500000/, 'squares(3) was set to 50');
        assert.match(text, /values\.as\(18\): return without gosub/);
    });

    step('kvodebug.warmUpSeconds set to 600 in the Settings editor: the extension keeps the Wine server warm', 'warm-setting', async () => {
        assert.equal(warmState(), 'off', 'nothing kept warm while the setting said 0');
        await page.getByRole('tab', { name: /^Settings/ }).click();
        // The search box is an editor: its text area takes the keys.
        await page.locator('.settings-editor .settings-header textarea[aria-label^="Search settings"]').focus();
        await page.keyboard.press('Control+A');
        await page.keyboard.type('kvodebug.warmUpSeconds');
        const input = page.locator('.settings-editor input[aria-label="kvodebug.warmUpSeconds"]');
        await input.fill('600');
        // 600 is the default: the Settings editor drops the entry rather than write it.
        await wb.until('the User settings to give 600 s', () =>
            [undefined, 600].includes(JSON.parse(fs.readFileSync(server.userSettingsFile(), 'utf8'))['kvodebug.warmUpSeconds']),
            PATIENCE);
        await wb.until('the warm-up\'s keeper to be warm', () => /^warm /.test(warmState()), PATIENCE);
        assert.equal(serverState(), 'up');
    });

    step('F5 with the server kept warm stops at the breakpoint; the session\'s end keeps it warm', 'warm-stop', async () => {
        await page.getByRole('tab', { name: /^main\.as/ }).click();
        const editor = wb.editorOf(page, 'main.as');
        await editor.locator('.view-lines').click();
        await page.keyboard.press('Control+Home'); // back from the exception's line 22
        await wb.clickGutter(page, editor, 6);
        await wb.until('a breakpoint on line 6', async () =>
            (await wb.glyphsAt(editor, 6)).some((c) => /\bcodicon-debug-breakpoint\b/.test(c)), PATIENCE);
        const keeper = warmState().split(' ')[1];
        await f5ToTheBreakpoint('kept warm by the extension');
        await stackShows('the stop at main.as:6', ['Stack Frame main, line 6, main.as'], 'Paused on breakpoint');
        await page.keyboard.press('Shift+F5');
        await page.locator('.debug-toolbar').waitFor({ state: 'hidden' });
        assert.equal(warmState().split(' ')[1], keeper, 'the same keeper, still running');
    });

    step('closing the window, the editor\'s exit, ends the keeper the extension started', null, async () => {
        assert.match(warmState(), /^warm /);
        await page.close({ runBeforeUnload: true });
        await wb.until('the keeper to end', () => warmState() === 'off', PATIENCE);
    });
});

