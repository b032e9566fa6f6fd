// What the VS Code page shows, read the way a person would read it: an editor's lines and
// their colours, its gutter, the call stack, the debug console; and a bounded wait on any
// of it.
'use strict';

// Resolves once predicate() returns a truthy value, which it resolves with; checks every
// 100 ms and fails loudly with what it last saw once the bound has passed.
async function until(what, predicate, bound) {
    const start = Date.now();
    let last;
    for (;;) {
        try {
            last = await predicate();
            if (last) return last;
        } catch (error) {
            last = error.message;
        }
        if (Date.now() - start > bound)
            throw new Error(`gave up after ${bound} ms waiting for ${what}; last saw: ${JSON.stringify(last)}`);
        await new Promise((r) => setTimeout(r, 100));
    }
}

// The text editor showing the file named name (the editor marks its element with the
// document's address).
function editorOf(page, name) {
    return page.locator(`.part.editor .monaco-editor[data-uri$="/${name}"]`);
}

// The lines the editor shows, top to bottom: each { number, text, colours }, one colour per
// character of text (the computed colour of the token it belongs to).
async function editorLines(editor) {
    const numbers = await editor.locator('.margin-view-overlays .line-numbers').evaluateAll((els) =>
        els.map((e) => ({ top: e.getBoundingClientRect().top, number: Number(e.textContent) }))
    );
    const lines = await editor.locator('.view-lines .view-line').evaluateAll((els) =>
        els.map((e) => {
            const colours = [];
            let text = '';
            for (const span of e.querySelectorAll(':scope > span > span')) {
                const piece = span.textContent.replace(/\u00a0/g, ' ');
                const colour = getComputedStyle(span).color;
                text += piece;
                for (let i = 0; i < piece.length; ++i) colours.push(colour);
            }
            return { top: e.getBoundingClientRect().top, text, colours };
        })
    );
    for (const line of lines) {
        const n = numbers.find((x) => Math.abs(x.top - line.top) < 2);
        line.number = n ? n.number : undefined;
    }
    return lines.sort((a, b) => a.top - b.top);
}

// All the text line n shows, what the editor puts beside it included (a paused script's
// values), or undefined when it is not on the screen.
async function shownLine(editor, n) {
    const box = await lineNumberBox(editor, n).catch(() => undefined);
    if (!box) return undefined;
    const texts = await editor.locator('.view-lines .view-line').evaluateAll(
        (els, y) =>
            els
                .filter((e) => Math.abs(e.getBoundingClientRect().top - y) < 2)
                .map((e) => e.textContent.replace(/\u00a0/g, ' ')),
        box.y
    );
    return texts[0];
}

// The screen box of line n's number, for clicks in the gutter beside it.
async function lineNumberBox(editor, n) {
    const box = await editor
        .locator('.margin-view-overlays .line-numbers')
        .filter({ hasText: new RegExp(`^${n}$`) })
        .boundingBox();
    if (!box) throw new Error(`line ${n} is not on the screen`);
    return box;
}

// A click in the glyph margin left of line n's number, where a person sets a breakpoint.
async function clickGutter(page, editor, n) {
    const line = await lineNumberBox(editor, n);
    const margin = await editor.locator('.glyph-margin').boundingBox();
    const x = margin.x + margin.width / 2;
    const y = line.y + line.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.click(x, y);
}

// The glyph-margin decorations of line n (breakpoint, current frame), by their classes.
async function glyphsAt(editor, n) {
    const line = await lineNumberBox(editor, n);
    return editor.locator('.margin .cgmr').evaluateAll(
        (els, box) =>
            els
                .filter((e) => {
                    const r = e.getBoundingClientRect();
                    const middle = r.top + r.height / 2;
                    return middle > box.y && middle < box.y + box.height;
                })
                .map((e) => e.className),
        line
    );
}

// The line numbers of the editor's lines marked as the current frame's.
async function currentFrameLines(editor) {
    const tops = await editor
        .locator('.view-overlays .debug-top-stack-frame-line')
        .evaluateAll((els) => els.map((e) => e.parentElement.getBoundingClientRect().top));
    const lines = await editorLines(editor);
    return tops.map((top) => (lines.find((l) => Math.abs(l.top - top) < 2) || {}).number);
}

// The call stack's rows (their accessible names, as a screen reader reads them) and the
// state its header shows ("Paused on breakpoint", "Exception: ...").
async function callStack(page) {
    const rows = await page
        .locator('.debug-call-stack .monaco-list-row')
        .evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
    // The header reads its title, then the state.
    const header = page.locator('.pane-header', { hasText: /call stack/i });
    const lines = (await header.count()) ? (await header.innerText()).split('\n').map((l) => l.trim()) : [];
    return { rows, state: lines.slice(1).filter(Boolean).join(' ') };
}

// The Variables view's rows as a screen reader reads them ("Scope Globals", "total, value 0"),
// top to bottom.
async function variables(page) {
    return page
        .locator('.debug-variables .monaco-list-row')
        .evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
}

// The Variables view's row of a variable (by its name), for a click or its context menu.
function variableRow(page, name) {
    return page.locator(`.debug-variables .monaco-list-row[aria-label^="${name}, value "]`);
}

// Everything the debug console shows, as text.
async function debugConsole(page) {
    const rows = page.locator('.repl .monaco-list-rows');
    return (await rows.count()) ? rows.innerText() : '';
}

module.exports = {
    until, editorOf, editorLines, clickGutter, glyphsAt, currentFrameLines, callStack, debugConsole, variables, variableRow, shownLine,
};
