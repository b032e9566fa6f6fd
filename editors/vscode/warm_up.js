// Keeps the project's Wine server warm while scripts are edited, so that F5 starts warm:
// under Wine most of a session's start is the server's own (its services and desktop), which
// the adapter's wrapper keeps up on request (scripts/kvodbg-dap --warm SECONDS, which
// returns at once). The extension asks when a script is opened and when a session ends,
// and on its own exit stops the keeper only if it started that very one: the wrapper names
// each keeper, and one that another editor or a terminal started is left alone. Stopping
// never ends a session: the server goes on while anything uses it.
'use strict';

const path = require('path');

const WRAPPER = 'kvodbg-dap';

// The command that keeps the server up for this adapter, or null where there is nothing to
// keep up (kvodbg.exe itself on Windows) or the adapter is not the checkout's wrapper (a
// program of the user's own is not run with arguments it may not know).
function warmCommand(adapter, seconds) {
    if (!adapter || adapter.command !== 'bash' || !adapter.args || path.basename(adapter.args[0]) !== WRAPPER)
        return null;
    return { command: 'bash', args: [adapter.args[0], '--warm', String(seconds)] };
}

class WarmUp {
    // run(command, args) resolves with the command's standard output; log(level, text).
    constructor(run, log) {
        this.run = run;
        this.log = log;
        this.owned = null; // { wrapper, id }: the keeper this editor started
        this.busy = null; // the call under way: calls that come meanwhile join it
    }

    // Keeps it warm for seconds from now through this adapter (from adapterCommand).
    warm(adapter, seconds) {
        const command = seconds > 0 ? warmCommand(adapter, seconds) : null;
        if (!command) return Promise.resolve();
        if (this.busy) return this.busy;
        const wrapper = command.args[0];
        this.busy = (async () => {
            // Another checkout's adapter now: what was started through the last one is ours to end.
            if (this.owned && this.owned.wrapper !== wrapper) await this.end();
            const out = await this.run(command.command, command.args);
            const answer = /^(started|running) (\S+)$/m.exec(out);
            if (!answer) throw new Error(`unexpected answer: ${out.trim()}`);
            const [, how, id] = answer;
            if (how === 'started') this.owned = { wrapper, id };
            else if (this.owned && this.owned.id !== id) this.owned = null; // ours ended; another runs
            this.log('info', `Wine server kept warm for ${seconds} s (${how} ${id})`);
        })()
            .catch((error) => this.log('error', `keeping the Wine server warm: ${error.message}`))
            .finally(() => {
                this.busy = null;
            });
        return this.busy;
    }

    // Stops the keeper this editor started, if it still runs (once a call under way has
    // said whether it started one); leaves any other alone.
    async stop() {
        if (this.busy) await this.busy;
        await this.end();
    }

    async end() {
        const owned = this.owned;
        if (!owned) return;
        this.owned = null;
        try {
            const out = await this.run('bash', [owned.wrapper, '--warm', 'stop', owned.id]);
            this.log('info', `Wine server warm-up: ${out.trim()}`);
        } catch (error) {
            this.log('error', `stopping the Wine server's warm-up: ${error.message}`);
        }
    }
}

module.exports = { WarmUp, warmCommand };
