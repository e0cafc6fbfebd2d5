import { useState } from 'react';
import { LoaderCircle, Trash2, Undo2 } from 'lucide-react';
import { errorText } from '../shared/errorText';
import { onEnter } from './DeleteEntryButton';
import { questionKey, readQuestionData, SUGGESTED_QUESTIONS } from './readers';
import type { PanelProps } from './TimelinePanel';
import type { TrackingEntry } from './types';

export function QuestionsPanel({ entries, tracking, today, onNotify }: PanelProps) {
  const [text, setText] = useState('');
  const [showSuggestions, setShowSuggestions] = useState(false);
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<Set<string>>(new Set());

  const questions = entries.filter((e) => e.kind === 'question');
  const open = questions.filter((q) => !readQuestionData(q).answered);
  const answered = questions.filter((q) => readQuestionData(q).answered);
  const known = new Set(questions.map((q) => questionKey(q.title)));

  const add = async (typed: string, category: string, fromField: boolean) => {
    const title = typed.trim();
    if (title === '') return;
    try {
      await tracking.addEntry({ date: today, kind: 'question', title, data: { answered: false, answer: '', category } });
      if (fromField) setText('');
    } catch (e) {
      onNotify(errorText(e), 'error');
    }
  };

  const withBusy = async (q: TrackingEntry, call: () => Promise<unknown>) => {
    setBusy((s) => new Set(s).add(q.id));
    try {
      await call();
      return true;
    } catch (e) {
      onNotify(errorText(e), 'error');
      return false;
    } finally {
      setBusy((s) => {
        const next = new Set(s);
        next.delete(q.id);
        return next;
      });
    }
  };

  const answer = async (q: TrackingEntry) => {
    const { category } = readQuestionData(q);
    const typed = (answers[q.id] ?? '').trim();
    const ok = await withBusy(q, () => tracking.updateEntry(q.id, { data: { answered: true, answer: typed, category } }));
    if (ok)
      setAnswers((a) => {
        const next = { ...a };
        delete next[q.id];
        return next;
      });
  };
  const reopen = (q: TrackingEntry) => {
    const { answer: stored, category } = readQuestionData(q);
    void withBusy(q, () => tracking.updateEntry(q.id, { data: { answered: false, answer: stored, category } }));
  };
  const remove = (q: TrackingEntry) => void withBusy(q, () => tracking.deleteEntry(q.id));

  const suggestionsShown = showSuggestions || questions.length === 0;
  const suggestions = SUGGESTED_QUESTIONS.map((c) => ({ ...c, questions: c.questions.filter((q) => !known.has(questionKey(q))) })).filter(
    (c) => c.questions.length > 0,
  );

  return (
    <div className="trk-panel">
      <div className="trk-add">
        <input
          className="form-input"
          aria-label="New question"
          placeholder="Something to ask at the next appointment…"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onEnter(() => add(text, 'General', true))}
        />
        <button type="button" className="btn btn-primary" disabled={text.trim() === ''} onClick={() => void add(text, 'General', true)}>
          Add
        </button>
      </div>
      {questions.length > 0 && (
        <button type="button" className="btn-plain trk-link" onClick={() => setShowSuggestions((s) => !s)}>
          {showSuggestions ? 'Hide suggestions' : 'Show suggested questions'}
        </button>
      )}
      {suggestionsShown && (
        <div className="trk-suggestions">
          <p className="trk-hint">Questions other people have found worth asking. Tap any to add it to your list.</p>
          {suggestions.map((c) => (
            <div key={c.category}>
              <h4 className="trk-subhead">{c.category}</h4>
              <div className="trk-suggestion-list">
                {c.questions.map((q) => (
                  <button key={q} type="button" className="trk-suggestion" onClick={() => void add(q, c.category, false)}>
                    + {q}
                  </button>
                ))}
              </div>
            </div>
          ))}
        </div>
      )}
      {open.length > 0 && (
        <section>
          <h3 className="trk-section">To ask ({open.length})</h3>
          <ul className="trk-cards">
            {open.map((q) => {
              const isBusy = busy.has(q.id);
              return (
                <li key={q.id} className="trk-card trk-question">
                  <div className="trk-card-body">
                    <div className="trk-card-title">{q.title}</div>
                    <div className="trk-add">
                      <input
                        className="form-input"
                        aria-label={`Answer to ${q.title}`}
                        placeholder="What were you told?"
                        value={answers[q.id] ?? ''}
                        disabled={isBusy}
                        onChange={(e) => setAnswers((a) => ({ ...a, [q.id]: e.target.value }))}
                        onKeyDown={onEnter(() => answer(q))}
                      />
                      <button type="button" className="btn btn-secondary" disabled={isBusy} onClick={() => void answer(q)}>
                        {isBusy && <LoaderCircle size={14} className="spin" aria-hidden />} Answered
                      </button>
                    </div>
                  </div>
                  <button type="button" className="icon-plain" title="Remove this question" aria-label="Remove this question" disabled={isBusy} onClick={() => remove(q)}>
                    <Trash2 size={15} aria-hidden />
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {answered.length > 0 && (
        <section>
          <h3 className="trk-section">Answered ({answered.length})</h3>
          <ul className="trk-cards">
            {answered.map((q) => {
              const { answer: stored } = readQuestionData(q);
              const isBusy = busy.has(q.id);
              return (
                <li key={q.id} className="trk-card">
                  <div className="trk-card-body">
                    <div className="trk-card-title">{q.title}</div>
                    {stored !== '' ? <div className="trk-detail">{stored}</div> : <div className="trk-hint italic">No answer written down</div>}
                  </div>
                  <div className="trk-card-actions">
                    <button type="button" className="icon-plain" title="Move back to the list" aria-label="Move back to the list" disabled={isBusy} onClick={() => reopen(q)}>
                      <Undo2 size={15} aria-hidden />
                    </button>
                    <button type="button" className="icon-plain" title="Remove this question" aria-label="Remove this question" disabled={isBusy} onClick={() => remove(q)}>
                      <Trash2 size={15} aria-hidden />
                    </button>
                  </div>
                </li>
              );
            })}
          </ul>
        </section>
      )}
    </div>
  );
}
