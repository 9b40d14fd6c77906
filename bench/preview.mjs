// The invoice preview as the benchmarks time it: from the click on "Ansicht" to the
// frame after the last of its `pages` page images is read; then it is closed again.
export async function timePreview(page, pages) {
  const ms = await page.evaluate(async (expected) => {
    const t0 = performance.now();
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Ansicht').click();
    for (;;) {
      await new Promise(requestAnimationFrame);
      const imgs = [...document.querySelectorAll('[data-testid=preview-page] img')];
      if (imgs.length === expected && imgs.every((img) => img.complete && img.naturalWidth > 0)) {
        await new Promise(requestAnimationFrame);
        return performance.now() - t0;
      }
    }
  }, pages);
  await page.keyboard.press('Escape');
  await page.getByTestId('preview-page').first().waitFor({ state: 'detached' });
  return ms;
}
