// The microphone's level trace while a take records.
import { useEffect, useRef } from 'react';

const WIDTH = 60;
const HEIGHT = 16;

/** The trace's points for one frame of time-domain bytes: v / 128 × 8 high, spread across the width. */
export function wavePoints(bytes: ArrayLike<number>, width = WIDTH, height = HEIGHT): [number, number][] {
  const points: [number, number][] = [];
  const step = width / bytes.length;
  for (let i = 0; i < bytes.length; i++) points.push([i * step, (bytes[i] / 128) * (height / 2)]);
  points.push([width, height / 2]);
  return points;
}

export function LiveWaveform({ stream, className = '' }: { stream: MediaStream | null; className?: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const el = canvas.current;
    if (!stream || !el || typeof AudioContext === 'undefined') return;
    const ratio = window.devicePixelRatio || 1;
    el.width = WIDTH * ratio;
    el.height = HEIGHT * ratio;
    let ctx: AudioContext;
    let source: MediaStreamAudioSourceNode;
    try {
      ctx = new AudioContext();
      source = ctx.createMediaStreamSource(stream);
    } catch {
      return; // the trace is only a sign of life; the take records without it
    }
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 1024;
    analyser.smoothingTimeConstant = 0.6;
    source.connect(analyser);
    const bytes = new Uint8Array(analyser.frequencyBinCount * 2);
    const g = el.getContext('2d');
    let frame = 0;
    const draw = () => {
      frame = requestAnimationFrame(draw);
      if (!g) return;
      analyser.getByteTimeDomainData(bytes);
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.clearRect(0, 0, WIDTH, HEIGHT);
      g.lineWidth = 1.5;
      g.strokeStyle = getComputedStyle(el).color;
      g.beginPath();
      wavePoints(bytes).forEach(([x, y], i) => (i === 0 ? g.moveTo(x, y) : g.lineTo(x, y)));
      g.stroke();
    };
    draw();
    return () => {
      cancelAnimationFrame(frame);
      source.disconnect();
      void ctx.close().catch(() => {});
    };
  }, [stream]);

  return <canvas ref={canvas} className={`live-waveform ${className}`.trim()} style={{ width: WIDTH, height: HEIGHT }} aria-hidden />;
}
