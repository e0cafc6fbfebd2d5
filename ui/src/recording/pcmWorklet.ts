// Runs on the audio thread: gathers the microphone's samples into pieces and
// posts them to the page. Posted pieces queue up while the page is busy; a
// script processor instead skips the buffers a busy page has not taken yet,
// and the take came out shorter than the recording.

declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessor): void;

const FRAMES_PER_PIECE = 4096;

class PcmCollector extends AudioWorkletProcessor {
  private piece = new Float32Array(FRAMES_PER_PIECE);
  private filled = 0;
  private heard = false;

  constructor() {
    super();
    // The page asks for the rest once the take stops; "done" follows the last piece.
    this.port.onmessage = () => {
      this.post();
      this.port.postMessage({ done: true });
    };
  }

  private post() {
    if (this.filled === 0) return;
    const samples = this.piece.slice(0, this.filled);
    this.port.postMessage({ samples }, [samples.buffer]);
    this.filled = 0;
  }

  process(inputs: Float32Array[][]): boolean {
    const channel = inputs[0]?.[0];
    // No channel until the stream delivers sound.
    if (!channel) return true;
    if (!this.heard) {
      this.heard = true;
      this.port.postMessage({ hearing: true });
    }
    for (let at = 0; at < channel.length; ) {
      const n = Math.min(channel.length - at, FRAMES_PER_PIECE - this.filled);
      this.piece.set(channel.subarray(at, at + n), this.filled);
      this.filled += n;
      at += n;
      if (this.filled === FRAMES_PER_PIECE) this.post();
    }
    return true;
  }
}

registerProcessor('pcm-collector', PcmCollector);
