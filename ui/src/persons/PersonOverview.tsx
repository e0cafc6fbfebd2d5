import { useCallback, useState } from 'react';
import { Download, Printer, X } from 'lucide-react';
import { ProductConfig } from '../defaults/productConfig';
import { PersonMemoryCard } from '../memory/PersonMemoryCard';
import { errorText } from '../shared/errorText';
import type { ToastType } from '../shared/toasts';
import type { VaultPath } from '../specialties/api';
import { ModalPanel } from '../shared/Dialog';
import { reportFileLabel } from '../vault/labels';
import { chooseSavePath, writeExportFile } from './api';
import {
  barFill,
  barTone,
  buildPersonOverviewHtml,
  formatHours,
  hasWorkCapacity,
  hoursLimitText,
  overviewExportFileName,
  SICK_LEAVE_MILESTONES,
  type PersonOverviewData,
  type WorkCapacity,
} from './overview';
import { usePersonOverview, type OverviewTarget } from './usePersonOverview';
import './persons.css';

export interface PersonOverviewProps {
  target: OverviewTarget | null;
  vaultPath: VaultPath;
  primarySpecialty: string;
  onClose: () => void;
  onOpenReport: (patient: string, episode: string, filename: string, specialty: string) => void;
  onNotify: (message: string, type: ToastType) => void;
  /** The work-capacity extraction of one stored report, with the organisation the overview names. */
  onExtractWorkCapacity: (report: { patient: string; specialty: string; episode: string; filename: string }, companyName: string) => Promise<void>;
}

/** Saves the document where the user says; a cancelled dialog does nothing. */
export async function exportOverview(d: PersonOverviewData, now: Date, onNotify: PersonOverviewProps['onNotify']): Promise<void> {
  try {
    const path = await chooseSavePath(overviewExportFileName(d.patientName, now), 'HTML', 'html');
    if (!path) return;
    await writeExportFile(path, buildPersonOverviewHtml(d, now));
    onNotify('Overview exported.', 'success');
  } catch (e) {
    onNotify(`Export failed: ${errorText(e)}`, 'error');
  }
}

function printOverview(d: PersonOverviewData) {
  const frame = document.createElement('iframe');
  frame.className = 'po-print-frame';
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  document.body.append(frame);
  const doc = frame.contentDocument;
  if (!doc || !frame.contentWindow) return frame.remove();
  doc.open();
  doc.write(buildPersonOverviewHtml(d, new Date()));
  doc.close();
  frame.contentWindow.addEventListener('afterprint', () => frame.remove());
  setTimeout(() => {
    frame.contentWindow?.focus();
    frame.contentWindow?.print();
  }, 150);
}

export function PersonOverview({ target, vaultPath, primarySpecialty, onClose, onOpenReport, onNotify, onExtractWorkCapacity }: PersonOverviewProps) {
  const { data, loading, error } = usePersonOverview(target, vaultPath, primarySpecialty);
  const open = useCallback(
    (filename: string) => {
      if (!target || !data) return;
      onClose();
      onOpenReport(target.patient, data.episode, filename, data.specialty);
    },
    [target, data, onClose, onOpenReport],
  );
  if (!target) return null;
  const postSave = target.openedFor === 'post-save';
  const title = data ? `${data.patientName}${data.age !== null ? ` · ${data.age}` : ''}` : 'Person overview';
  const org = data ? [data.employer, data.department].filter((s) => s !== '').join(' · ') : '';

  return (
    <ModalPanel labelledBy="po-title" onClose={onClose} className="dialog-panel po-panel">
        <div className="dialog-head">
          <div>
            <h2 className="dialog-title" id="po-title">
              {title} {postSave && <span className="po-badge">Report saved</span>}
            </h2>
            {org && <p className="po-head-lines">{org}</p>}
            {data?.jobTitle && <p className="po-head-lines">{data.jobTitle}</p>}
          </div>
          <button type="button" className="icon-plain" title="Close" aria-label="Close overview" onClick={onClose} autoFocus>
            <X size={18} aria-hidden />
          </button>
        </div>
        {loading && <p className="po-muted">Loading overview…</p>}
        {error && (
          <div className="pd-error" role="alert">
            Could not load overview: {error}
          </div>
        )}
        {data && (
          <>
            <div className="dialog-scroll">
              {data.patientInfo && (
                <section className="po-card" aria-label="Summary">
                  <h3>Summary</h3>
                  <p className="po-pre">{data.patientInfo}</p>
                </section>
              )}
              {/* memtodo: the person's AI-maintained memory */}
              <PersonMemoryCard patient={target.patient} vaultPath={vaultPath} />
              <WorkCapacitySection data={data} target={target} onExtract={onExtractWorkCapacity} />
              <section className="po-card" aria-label="Open questions">
                <h3>
                  {postSave
                    ? 'For your next session — from the report you just saved'
                    : data.openQuestionsSourceDate
                      ? `Before this session — from your last session on ${data.openQuestionsSourceDate}`
                      : 'Open questions from the last session'}
                </h3>
                {data.openQuestions.length > 0 ? (
                  <ul className="po-list">
                    {data.openQuestions.map((q, i) => (
                      <li key={i}>
                        {q.checked ? '☑' : '☐'} {q.text}
                      </li>
                    ))}
                  </ul>
                ) : (
                  <p className="po-muted">
                    {postSave ? 'No questions for next time were recorded in this report.' : 'No open questions recorded in the previous session.'}
                  </p>
                )}
                {data.openQuestionsSourceFile && (
                  <button type="button" className="po-link" onClick={() => open(data.openQuestionsSourceFile)}>
                    Open source report →
                  </button>
                )}
              </section>
              {!data.isPreventative && data.poortwachterWeek !== null && <PoortwachterSection data={data} />}
              <section className="po-card" aria-label="Recent sessions">
                <h3>Recent sessions</h3>
                {data.recentReports.length > 0 ? (
                  <ul className="po-list">
                    {data.recentReports.map((r) => (
                      <li key={r.filename}>
                        <button type="button" className="po-link" onClick={() => open(r.filename)}>
                          {reportFileLabel(r.filename)}
                        </button>
                      </li>
                    ))}
                  </ul>
                ) : (
                  <p className="po-muted">No reports yet.</p>
                )}
              </section>
              {(data.caseId || data.references.length > 0) && (
                <section className="po-card" aria-label="Linked context">
                  <h3>Linked context</h3>
                  <ul className="po-list">
                    {data.caseId && <li>Case: {data.caseId}</li>}
                    {data.references.map((r, i) => (
                      <li key={i}>
                        Reference: {r.specialty} / {r.episode}
                        {r.note ? ` — ${r.note}` : ''}
                      </li>
                    ))}
                  </ul>
                </section>
              )}
            </div>
            <div className="dialog-actions">
              <button type="button" className="btn btn-secondary" onClick={() => printOverview(data)}>
                <Printer size={16} aria-hidden /> Print / Save as PDF
              </button>
              <button type="button" className="btn btn-primary" onClick={() => void exportOverview(data, new Date(), onNotify)}>
                <Download size={16} aria-hidden /> Export as HTML
              </button>
            </div>
          </>
        )}
    </ModalPanel>
  );
}

function PoortwachterSection({ data }: { data: PersonOverviewData }) {
  const week = data.poortwachterWeek!;
  return (
    <section className="po-card" aria-label="Poortwachter status">
      <h3>Poortwachter status</h3>
      <p className="po-pre">
        Sick since {data.firstSickDayDate} · day {data.daysSick} · week {week}
        {data.episodeClosed && <span className="po-chip">closed</span>}
      </p>
      <div className="po-track" role="img" aria-label={`Week ${week} of 104`}>
        <div className={`po-fill is-${barTone(week)}`} style={{ width: `${barFill(week)}%` }} />
        {SICK_LEAVE_MILESTONES.map((m) => (
          <span
            key={m.week}
            className={`po-tick${week >= m.week ? ' is-reached' : ''}`}
            style={{ left: `${(m.week / 104) * 100}%` }}
            title={`Week ${m.week}: ${m.label}`}
          />
        ))}
      </div>
      <div className="po-captions" aria-hidden>
        <span>wk 6/8</span>
        <span>wk 42</span>
        <span>wk 88</span>
        <span>wk 104</span>
      </div>
    </section>
  );
}

function WorkCapacitySection({
  data,
  target,
  onExtract,
}: {
  data: PersonOverviewData;
  target: OverviewTarget;
  onExtract: PersonOverviewProps['onExtractWorkCapacity'];
}) {
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState('');
  const w: WorkCapacity | null = data.workCapacity;
  const canExtract = !data.workCapacityParsed && data.workCapacitySourceFile !== '';
  if (!ProductConfig.features.sickLeaveTracking && !w) return null;
  if (!hasWorkCapacity(w) && !canExtract) return null;
  const h = w?.hours_limitation;
  const days = w?.work_resumption?.schedule ?? [];
  const full = w?.work_resumption?.full_day_hours || 8;
  const limit = h?.applies === true && typeof h.hours_per_day === 'number' ? h.hours_per_day : null;
  return (
    <section className="po-card" aria-label="Work capacity">
      <h3>Work capacity — from the latest session</h3>
      {h?.applies === true && (
        <>
          <p className="po-warning">
            Medische urenbeperking{hoursLimitText(h) ? ` — ${hoursLimitText(h)}` : ''}
          </p>
          {h.reason && <p className="po-muted">{h.reason}</p>}
        </>
      )}
      {days.length > 0 && (
        <>
          <div className="po-days">
            {days.map((d, i) => {
              const hrs = typeof d.hours === 'number' ? d.hours : 0;
              return (
                <div key={i} className="po-day" title={d.note ?? undefined}>
                  <span>{formatHours(hrs)}</span>
                  <div className="po-day-bar">
                    <div className="po-day-fill" style={{ height: `${Math.max(0, Math.min(100, (hrs / full) * 100))}%` }} />
                    {limit !== null && (
                      <div className="po-day-limit" style={{ bottom: `${Math.min(100, (limit / full) * 100)}%` }} title={`Limit: ${formatHours(limit)} u/dag`} />
                    )}
                  </div>
                  <span>
                    {d.day}
                    {d.note ? '*' : ''}
                  </span>
                </div>
              );
            })}
          </div>
          {w?.work_resumption?.reason && <p className="po-muted italic">{w.work_resumption.reason}</p>}
        </>
      )}
      {(w?.limitations.length ?? 0) > 0 && (
        <ul className="po-list">
          {w!.limitations.map((l, i) => (
            <li key={i}>
              {l.description}
              {l.reason ? ` — waarom: ${l.reason}` : ''}
            </li>
          ))}
        </ul>
      )}
      {canExtract && (
        <div>
          <p className="po-muted">The latest report has not been checked for work-capacity details yet.</p>
          <button
            type="button"
            className="btn btn-secondary btn-small"
            disabled={running}
            onClick={async () => {
              setRunning(true);
              setFailure('');
              try {
                const report = { patient: target.patient, specialty: data.specialty, episode: data.episode, filename: data.workCapacitySourceFile };
                await onExtract(report, data.employer);
              } catch (e) {
                setFailure(`Extraction failed: ${errorText(e)}`);
              } finally {
                setRunning(false);
              }
            }}
          >
            {running ? 'Extracting…' : 'Extract from report text'}
          </button>
          {failure && <p className="pd-error">{failure}</p>}
        </div>
      )}
    </section>
  );
}
