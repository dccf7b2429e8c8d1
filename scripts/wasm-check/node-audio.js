// Just enough of the browser's Web Audio for SDL's Emscripten audio back end to open a device under
// node: a context whose script processor never asks for samples.
// SDL's audio code also reads the browser's navigator and listens on the document for the first
// touch or key (which lets a browser's audio start); node 20 has neither.
globalThis.navigator ??= { userAgent: 'node' };
globalThis.document ??= { getElementById() { return null; }, addEventListener() {}, removeEventListener() {} };
if (typeof AudioContext === 'undefined') {
  globalThis.AudioContext = class {
    constructor() { this.sampleRate = 44100; this.destination = {}; this.currentTime = 0; }
    createScriptProcessor() { return { connect() {}, disconnect() {}, onaudioprocess: null }; }
    resume() { return Promise.resolve(); }
    suspend() { return Promise.resolve(); }
    close() { return Promise.resolve(); }
  };
}
