import { z } from 'zod';

// zod probes `new Function("")` to decide whether to compile its parsers; the
// page's content security policy refuses eval, so it must not try. Import z from
// here, never from 'zod' directly, so that this runs before any schema exists.
z.config({ jitless: true });

export { z };
