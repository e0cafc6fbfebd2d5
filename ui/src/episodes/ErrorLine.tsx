import './episodes.css';

/** A view's own failure line; nothing while there is none. */
export function ErrorLine({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <p className="ep-error" role="alert">
      {text}
    </p>
  );
}
