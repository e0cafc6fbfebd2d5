// A take recorded as PCM through Web Audio and saved as WAV, for web views
// whose MediaRecorder only writes MP4: WebKitGTK's starts late and writes
// AAC that ffmpeg cannot decode for takes of a few seconds, so a short
// dictation came out empty.
import collectorUrl from './pcmWorklet?worker&url';

/** Speech needs no more, and transcription resamples to this rate anyway. */
export const PCM_SAMPLE_RATE = 16000;
const DRAIN_WAIT_MS = 2000;

/** 16-bit mono samples of the floats, clipped to [-1, 1]. */
export function toPcm16(samples: Float32Array): Int16Array<ArrayBuffer> {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const x = Math.max(-1, Math.min(1, samples[i]));
    out[i] = x < 0 ? Math.round(x * 0x8000) : Math.round(x * 0x7fff);
  }
  return out;
}

/** The 44-byte head of a RIFF/WAVE file of `samples` 16-bit mono samples at the given rate. */
export function wavHeader(samples: number, sampleRate: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(44);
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
  return bytes;
}

/** About a megabyte of samples: what the page holds of a take before it goes into a blob. */
const RUN_SAMPLES = 1 << 19;

/**
 * A take's samples, moved into blobs a run at a time: the page's memory
 * holds one run, and the finished WAV is made of the blobs without copying
 * them again.
 */
export class PcmParts {
  private run: Int16Array<ArrayBuffer>[] = [];
  private runSamples = 0;
  private blobs: Blob[] = [];
  samples = 0;

  add(piece: Int16Array<ArrayBuffer>): void {
    this.run.push(piece);
    this.runSamples += piece.length;
    this.samples += piece.length;
    if (this.runSamples >= RUN_SAMPLES) this.fold();
  }

  /** The WAV file of every sample so far. */
  wav(sampleRate: number): Blob {
    this.fold();
    return new Blob([wavHeader(this.samples, sampleRate), ...this.blobs], { type: 'audio/wav' });
  }

  clear(): void {
    this.run = [];
    this.runSamples = 0;
    this.blobs = [];
    this.samples = 0;
  }

  private fold(): void {
    if (this.run.length === 0) return;
    this.blobs.push(new Blob(this.run));
    this.run = [];
    this.runSamples = 0;
  }
}

export interface PcmTake {
  /** Ends the take: the WAV file, up to its last sample. */
  stop(): Promise<Blob>;
  /** Ends the take and drops what it heard. */
  cancel(): void;
}

/**
 * Starts hearing the stream; nothing is kept before this call. `onHearing`
 * runs when the first sound arrives, which a loaded machine may delay.
 */
export async function startPcmTake(stream: MediaStream, onHearing: () => void): Promise<PcmTake> {
  const ctx = new AudioContext({ sampleRate: PCM_SAMPLE_RATE });
  try {
    await ctx.audioWorklet.addModule(collectorUrl);
  } catch (e) {
    void ctx.close().catch(() => {});
    throw e;
  }
  const source = ctx.createMediaStreamSource(stream);
  const collector = new AudioWorkletNode(ctx, 'pcm-collector', {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    channelCount: 1,
    channelCountMode: 'explicit',
  });
  const parts = new PcmParts();
  let drained: (() => void) | null = null;
  collector.port.onmessage = (e: MessageEvent<{ hearing?: true; samples?: Float32Array; done?: true }>) => {
    if (e.data.hearing) onHearing();
    else if (e.data.samples) parts.add(toPcm16(e.data.samples));
    else if (e.data.done) drained?.();
  };
  collector.onprocessorerror = () => drained?.();
  source.connect(collector);
  // Unconnected, the collector may never be run; its output stays silent.
  collector.connect(ctx.destination);
  const end = () => {
    collector.port.onmessage = null;
    source.disconnect();
    collector.disconnect();
    void ctx.close().catch(() => {});
  };
  return {
    async stop() {
      const rate = ctx.sampleRate;
      await new Promise<void>((resolve) => {
        // A context that has stopped rendering may never answer: the take
        // then keeps what has arrived rather than hang the recorder.
        const giveUp = setTimeout(resolve, DRAIN_WAIT_MS);
        drained = () => {
          clearTimeout(giveUp);
          resolve();
        };
        collector.port.postMessage('drain');
      });
      end();
      return parts.wav(rate);
    },
    cancel() {
      end();
      parts.clear();
    },
  };
}
