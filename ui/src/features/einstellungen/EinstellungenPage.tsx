import { Stack, Tabs, Text, Title } from '@mantine/core';

import { useKeptState } from '../../lib/form';
import { BackupTab } from './backup/BackupTab';
import { GoaTab } from './goa/GoaTab';
import { PraxisTab } from './praxis/PraxisTab';
import { SecurityTab } from './security/SecurityTab';
import { SupportTab } from './support/SupportTab';
import { TemplatesTab } from './templates/TemplatesTab';
import { UpdatesTab } from './updates/UpdatesTab';

const TABS = [
  { value: 'praxis', label: 'Praxis', panel: <PraxisTab /> },
  { value: 'goa', label: 'GOÄ-Tarife', panel: <GoaTab /> },
  { value: 'backup', label: 'Backup', panel: <BackupTab /> },
  { value: 'updates', label: 'Updates', panel: <UpdatesTab /> },
  { value: 'security', label: 'Sicherheit', panel: <SecurityTab /> },
  { value: 'templates', label: 'Templates', panel: <TemplatesTab /> },
  { value: 'support', label: 'Support', panel: <SupportTab /> },
];

export function EinstellungenPage() {
  // The tab open at a lock is open again after it.
  const [tab, setTab] = useKeptState({ key: 'einstellungen-tab' }, 'praxis');
  return (
    <Stack gap="md">
      <Stack gap={0}>
        <Title order={2}>Einstellungen</Title>
        <Text c="dimmed">Praxiskonfiguration und System</Text>
      </Stack>
      {/* Every panel stays mounted, so a running backup or update keeps its state when the tab changes. */}
      <Tabs value={tab} onChange={(v) => v && setTab(v)} keepMounted>
        <Tabs.List>
          {TABS.map((t) => (
            <Tabs.Tab key={t.value} value={t.value}>
              {t.label}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        {TABS.map((t) => (
          <Tabs.Panel key={t.value} value={t.value} pt="md">
            {t.panel}
          </Tabs.Panel>
        ))}
      </Tabs>
    </Stack>
  );
}
