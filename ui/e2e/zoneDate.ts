// The day a page in `zone` calls today, moved by `days`, as YYYY-MM-DD. The
// test process runs in the machine's zone, which differs from the page's
// around midnight.
export function dayInZone(zone: string, days = 0): string {
  const today = new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date());
  const [y, m, d] = today.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}
