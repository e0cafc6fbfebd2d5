// A take recorded as PCM through Web Audio and saved as WAV, for web views
// whose MediaRecorder only writes MP4: WebKitGTK's starts late and writes
// AAC that ffmpeg cannot decode for takes of a few seconds, so a short
// dictation came out empty.

/** Speech needs no more, and transcription resamples to this rate anyway. */
export const PCM_SAMPLE_RATE = 16000;
const FRAMES_PER_BUFFER = 4096;

/** 16-bit mono samples of the floats, clipped to [-1, 1]. */
export function toPcm16(samples: Float32Array): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const x = Math.max(-1, Math.min(1, samples[i]));
    out[i] = x < 0 ? Math.round(x * 0x8000) : Math.round(x * 0x7fff);
  }
  return out;
}

/** A RIFF/WAVE file of 16-bit mono PCM pieces at the given rate. */
export function encodeWav(pieces: readonly Int16Array[], sampleRate: number): Uint8Array {
  const samples = pieces.reduce((n, p) => n + p.length, 0);
  const bytes = new Uint8Array(44 + samples * 2);
  const v = new DataView(bytes.buffer);
  const tag = (at: number, text: string) => [...text].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  tag(0, 'RIFF');
  v.setUint32(4, 36 + samples * 2, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true); // PCM
  v.setUint16(22, 1, true); // mono
  v.setUint32(24, sampleRate, true);
  v.setUint32(28, sampleRate * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  tag(36, 'data');
  v.setUint32(40, samples * 2, true);
  let at = 44;
  for (const p of pieces) {
    bytes.set(new Uint8Array(p.buffer, p.byteOffset, p.byteLength), at);
    at += p.byteLength;
  }
  return bytes;
}

export interface PcmTake {
  /** Ends the take: the WAV file's bytes. */
  stop(): Promise<Uint8Array>;
  /** Ends the take and drops what it heard. */
  cancel(): void;
}

/** Starts hearing the stream; nothing is kept before this call. */
export function startPcmTake(stream: MediaStream): PcmTake {
  const ctx = new AudioContext({ sampleRate: PCM_SAMPLE_RATE });
  const source = ctx.createMediaStreamSource(stream);
  // A script processor rather than a worklet: no module to load under the page's policy, and
  // one mono buffer every quarter second is no load for the main thread.
  const processor = ctx.createScriptProcessor(FRAMES_PER_BUFFER, 1, 1);
  const pieces: Int16Array[] = [];
  processor.onaudioprocess = (e) => pieces.push(toPcm16(e.inputBuffer.getChannelData(0)));
  source.connect(processor);
  // Unconnected, the processor is never run; its output stays silent.
  processor.connect(ctx.destination);
  const end = () => {
    processor.onaudioprocess = null;
    source.disconnect();
    processor.disconnect();
    void ctx.close().catch(() => {});
  };
  return {
    async stop() {
      const rate = ctx.sampleRate;
      end();
      return encodeWav(pieces, rate);
    },
    cancel() {
      end();
      pieces.length = 0;
    },
  };
}
