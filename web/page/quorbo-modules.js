// The WebAssembly modules of the kit, compiled once and instantiated for
// every run: each instance gets the run it serves as Module.quorboRun.

// Where the page's scripts and modules lie.
export const base = new URL('.', import.meta.url).href;

// The same programs twice: `waiting` suspends a program where it waits
// (pacing, keys from the page, live sound, a child's run); `fast` runs what
// never waits, children synchronously, without the cost of suspending.
export const MODULES = {
  waiting: { script: 'quorbo-module.js', wasm: 'quorbo-module.wasm', factory: 'createQuorboModule' },
  fast: { script: 'quorbo-fast.js', wasm: 'quorbo-fast.wasm', factory: 'createQuorboFastModule' },
};
// The page opened as a file fetches nothing: what it would fetch comes as
// data, in quorbo-file-data.js (web/make-file-build).
export const fileData = window.quorboFileData || null;
function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

const compiled = {};
export function compiledModule(kind) {
  if (!compiled[kind]) {
    const { script, wasm, factory } = MODULES[kind];
    compiled[kind] = (async () => {
      if (typeof window[factory] !== 'function') await loadScript(base + script);
      if (fileData) return WebAssembly.compile(fromBase64(fileData.wasm[wasm]));
      // The response's promise goes to the compiler as it is, so that the
      // code compiles as it arrives, whatever the page's thread is doing.
      const response = fetch(base + wasm).then((r) => {
        if (!r.ok) throw new Error(wasm + ': ' + r.status + ' ' + r.statusText);
        return r;
      });
      return WebAssembly.compileStreaming ?
        WebAssembly.compileStreaming(response) :
        WebAssembly.compile(await (await response).arrayBuffer());
    })();
    compiled[kind].catch(() => { compiled[kind] = null; });
  }
  return compiled[kind];
}

// A classic script of the site, run once it has loaded.
export function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error('cannot load ' + src));
    document.head.appendChild(script);
  });
}

function moduleSettings(run) {
  return {
    quorboRun: run,
    print() {},
    printErr(text) { console.warn('quorbo: ' + text); },
  };
}

// An instance of the waiting module; its failure to instantiate is the
// promise's.
export async function newInstance(run) {
  const module = await compiledModule('waiting');
  let failed;
  const failure = new Promise((resolve, reject) => { failed = reject; });
  const made = window[MODULES.waiting.factory]({
    ...moduleSettings(run),
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), failed);
      return {};
    },
  });
  return Promise.race([made, failure]);
}

// An instance of the fast module, ready when this returns; one that cannot
// be instantiated throws (the module's own runtime would only log it).
export function newInstanceNow(run, module) {
  let failure = null;
  const M = {
    ...moduleSettings(run),
    instantiateWasm(imports, receive) {
      let instance;
      try {
        instance = new WebAssembly.Instance(module, imports);
      } catch (e) {
        failure = e;
        return {};
      }
      receive(instance, module);
      return {};
    },
  };
  window[MODULES.fast.factory](M);
  if (failure) throw new Error('the kit cannot start: ' + (failure.message || failure));
  return M;
}
