// Addresses of `orvane serve` for pages of their own. The printed address
// carries a one-time code: it is traded here for the session token, as the
// page does, and each later address gets a code of its own, made with the
// token as the server makes them (a nonce and its HMAC-SHA256 under the
// token). Shared by the end-to-end harness and the benchmarks.
'use strict';
const { createHmac, randomBytes } = require('node:crypto');

/** The token and a maker of fresh addresses, from the address the server printed. */
async function servedAddresses(printed) {
  const { origin, searchParams } = new URL(printed);
  const res = await fetch(`${origin}/session`, { method: 'POST', headers: { 'X-Orvane-Code': searchParams.get('code') ?? '' } });
  if (!res.ok) throw new Error(`orvane serve refused its own code: ${await res.text()}`);
  const { token } = await res.json();
  const next = () => {
    const nonce = randomBytes(16).toString('hex');
    return `${origin}/?code=${nonce}${createHmac('sha256', token).update(nonce).digest('hex').slice(0, 32)}`;
  };
  return { origin, token, next };
}

module.exports = { servedAddresses };
