// Runs inside the page (Chromium's evaluate or the window's script): the preview's page
// images against the typesetter's own SVG pages. Both are drawn at twice their size on
// white, and every 8-pixel (4 pt) square must hold the same ink, up to the
// anti-aliasing along glyph edges; a glyph missing, moved or mirrored is far more.
// Returns the pages that differ (or draw nothing): [] when each image draws its page.
export async function pagesDrawnApart(svgs) {
  const SQUARE = 8;
  const draw = async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const canvas = Object.assign(document.createElement('canvas'), { width: img.naturalWidth * 2, height: img.naturalHeight * 2 });
    const g = canvas.getContext('2d');
    g.fillStyle = '#fff';
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.drawImage(img, 0, 0, canvas.width, canvas.height);
    return { data: g.getImageData(0, 0, canvas.width, canvas.height).data, width: canvas.width, height: canvas.height };
  };
  const shown = [...document.querySelectorAll('[data-testid=preview-page] img')].map((img) => img.src);
  const out = [];
  for (let i = 0; i < svgs.length; i++) {
    const [a, b] = await Promise.all([draw(shown[i]), draw(URL.createObjectURL(new Blob([svgs[i]], { type: 'image/svg+xml' })))]);
    if (a.width !== b.width || a.height !== b.height) {
      out.push({ page: i + 1, size: [a.width, a.height, b.width, b.height] });
      continue;
    }
    if (b.data.every((v) => v === 255)) {
      out.push({ page: i + 1, blank: true }); // nothing drawn proves nothing
      continue;
    }
    let worst = 0;
    for (let y0 = 0; y0 + SQUARE <= a.height; y0 += SQUARE)
      for (let x0 = 0; x0 + SQUARE <= a.width; x0 += SQUARE)
        for (let c = 0; c < 3; c++) {
          let ink = 0;
          for (let y = y0; y < y0 + SQUARE; y++)
            for (let x = x0; x < x0 + SQUARE; x++) ink += a.data[(y * a.width + x) * 4 + c] - b.data[(y * a.width + x) * 4 + c];
          worst = Math.max(worst, Math.abs(ink) / (SQUARE * SQUARE));
        }
    if (worst > 16) out.push({ page: i + 1, worst });
  }
  return out;
}
