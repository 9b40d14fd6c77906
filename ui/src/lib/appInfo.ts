import { z } from './zod';

import { invokeCommand } from '../api/transport';

const versionSchema = z.string().min(1);

export async function appVersion(): Promise<string> {
  return versionSchema.parse(await invokeCommand('plugin:app|version'));
}
