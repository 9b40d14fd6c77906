// Runs inside the page (Chromium's evaluate or the window's script): the preview's page
// images against the typesetter's own SVG pages. Both are drawn at twice their size on
// white, and every 8-pixel (4 pt) square must hold the same ink, up to the
// anti-aliasing along glyph edges; a glyph missing, moved or mirrored is far more.
// A shown page is the part of its image that the screen shows (one image may hold
// all pages). Returns the pages that differ (or draw nothing): [] when each image draws its page.
export async function pagesDrawnApart(svgs) {
  const SQUARE = 8;
  // The whole image at twice its size, moved up to the page's part: the engine draws
  // the vector image at that size (a cut of the image would be drawn at its own size and
  // then enlarged).
  const draw = async (src, { top, width, height, image }) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const canvas = Object.assign(document.createElement('canvas'), { width: Math.round(width) * 2, height: Math.round(height) * 2 });
    const g = canvas.getContext('2d');
    g.fillStyle = '#fff';
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.drawImage(img, 0, -top * 2, image.width * 2, image.height * 2);
    return {
      data: g.getImageData(0, 0, canvas.width, canvas.height).data,
      width: canvas.width,
      height: canvas.height,
      natural: [img.naturalWidth, img.naturalHeight],
    };
  };
  const shown = [...document.querySelectorAll('[data-testid=preview-page] img')].map((img) => {
    const style = getComputedStyle(img);
    const [, y = '0px'] = style.objectPosition.split(' ');
    return { src: img.src, top: -parseFloat(y), width: parseFloat(style.width), height: parseFloat(style.height) };
  });
  const imageOf = (src) => {
    const parts = shown.filter((part) => part.src === src);
    if (parts.length === 1) return { width: parts[0].width, height: parts[0].height };
    // An image of several pages is sized in whole pixels.
    return { width: Math.ceil(Math.max(...parts.map((p) => p.width))), height: Math.ceil(Math.max(...parts.map((p) => p.top + p.height))) };
  };
  const out = [];
  for (let i = 0; i < svgs.length; i++) {
    const { src, top, width, height } = shown[i];
    const [a, b] = await Promise.all([
      draw(src, { top, width, height, image: imageOf(src) }),
      draw(URL.createObjectURL(new Blob([svgs[i]], { type: 'image/svg+xml' })), { top: 0, width, height, image: { width, height } }),
    ]);
    // The page shown at the typesetter's page size.
    if (Math.abs(width - b.natural[0]) > 1 || Math.abs(height - b.natural[1]) > 1) {
      out.push({ page: i + 1, size: [width, height, ...b.natural] });
      continue;
    }
    if (b.data.every((v) => v === 255)) {
      out.push({ page: i + 1, blank: true }); // nothing drawn proves nothing
      continue;
    }
    let worst = 0;
    let wx = 0;
    let wy = 0;
    for (let y0 = 0; y0 + SQUARE <= a.height; y0 += SQUARE)
      for (let x0 = 0; x0 + SQUARE <= a.width; x0 += SQUARE)
        for (let c = 0; c < 3; c++) {
          let ink = 0;
          for (let y = y0; y < y0 + SQUARE; y++)
            for (let x = x0; x < x0 + SQUARE; x++) ink += a.data[(y * a.width + x) * 4 + c] - b.data[(y * a.width + x) * 4 + c];
          if (Math.abs(ink) / (SQUARE * SQUARE) > worst) [worst, wx, wy] = [Math.abs(ink) / (SQUARE * SQUARE), x0, y0];
        }
    if (worst > 16) out.push({ page: i + 1, worst, where: [wx, wy] });
  }
  return out;
}
