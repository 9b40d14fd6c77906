// The recovery code as the back end writes it: four groups of four symbols of its
// alphabet joined by "-". Both the unlock's reset and a restore send it so.
const CODE_SYMBOL = /^[A-HJ-NP-Z2-9]$/;

// The code is read back from paper: hyphens and spaces may be missing or extra,
// and letters may come in lower case (the alphabet has capitals and digits only).
// Sixteen symbols of the alphabet are written in the code's own form; anything
// else is sent trimmed, so that the back end refuses it as a wrong code.
/** Whether the text is a recovery code as `normalizeRecoveryCode` reads it: sixteen symbols of its alphabet. */
export function isRecoveryCode(text: string): boolean {
  const symbols = text.replace(/[\s-]/g, '').toUpperCase();
  return symbols.length === 16 && [...symbols].every((c) => CODE_SYMBOL.test(c));
}

export function normalizeRecoveryCode(code: string): string {
  if (!isRecoveryCode(code)) return code.trim().toUpperCase();
  return code.replace(/[\s-]/g, '').toUpperCase().match(/.{4}/g)!.join('-');
}
