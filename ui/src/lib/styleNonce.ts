// The host answers the entry page with a fresh nonce for the UI kit's <style>
// elements in this meta element and admits it in the page's content security policy.
export function styleNonce(doc: Document = document): string | undefined {
  const value = doc.querySelector('meta[name="velmoran-style-nonce"]')?.getAttribute('content') ?? '';
  // Served from the raw build output, the placeholder is still there: no nonce.
  return /^[A-Za-z0-9+/_-]+=*$/.test(value) && !value.startsWith('__') ? value : undefined;
}
