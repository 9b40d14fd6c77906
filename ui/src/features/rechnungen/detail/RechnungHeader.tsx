import { Anchor, Button, Group, Menu, Title } from '@mantine/core';
import { IconDots, IconEye, IconSend } from '@tabler/icons-react';
import { useState } from 'react';
import { Link, useNavigate } from 'react-router';

import type { Rechnung } from '../../../api/types';
import { preloadPreview, PreviewModal, type PreviewSource } from '../../../components/PreviewModal';
import { StatusBadge } from '../../../components/StatusBadge';
import { useRechnungDelete, useRechnungIssue, useRechnungStatus } from '../../../components/useRechnungActions';
import { notifySuccess } from '../../../lib/notify';
import { levelName } from '../../../lib/rechnungenRules';
import { routeTo } from '../../../routes';

/** What the invoice's status allows. */
export function rechnungState(r: Rechnung) {
  return {
    draft: r.status === 'entwurf',
    isStorno: r.storniertRechnungId !== null,
    open: r.status === 'versendet' || r.status === 'gemahnt',
  };
}

export type RechnungState = ReturnType<typeof rechnungState>;

/** Issuing, status changes and deletion from the invoice page. */
export function useDetailActions() {
  const navigate = useNavigate();
  const { issue: issueRechnung, busy: issuing } = useRechnungIssue();
  const { setStatus } = useRechnungStatus({ onCancelled: (stornoId) => navigate(routeTo('RECHNUNG_DETAIL', stornoId)) });
  const del = useRechnungDelete({
    message: 'Möchten Sie diese Rechnung wirklich löschen? Die zugehörigen Sitzungen werden wieder als nicht abgerechnet markiert.',
    onDeleted: () => navigate(routeTo('RECHNUNGEN')),
  });
  const issue = (r: Rechnung) =>
    issueRechnung(
      r,
      (nummer) => notifySuccess('Rechnung ausgestellt', `Rechnungsnummer ${nummer} wurde vergeben.`),
      'Rechnung konnte nicht ausgestellt werden.',
    );
  return { issue, issuing, setStatus, del };
}

export type DetailActions = ReturnType<typeof useDetailActions>;

interface HeaderProps {
  rechnung: Rechnung;
  state: RechnungState;
  actions: DetailActions;
  /** The dunning level the menu offers to create, if any. */
  nextStufe: number | undefined;
  onMahnung: (stufe: number) => void;
}

export function RechnungHeader({ rechnung: r, state, actions, nextStufe, onMahnung }: HeaderProps) {
  return (
    <Group justify="space-between" align="flex-start">
      <div>
        <Group gap="sm">
          <Title order={2}>{r.rechnungsnummer}</Title>
          <StatusBadge kind="rechnung" value={r.status} />
        </Group>
        <Anchor component={Link} to={routeTo('PATIENT_DETAIL', r.patientId)}>
          {r.patientName}
        </Anchor>
      </div>
      <Group gap="xs">
        <PreviewButton rechnung={r} />
        {state.draft && (
          <Button color="teal" leftSection={<IconSend size={16} />} onClick={() => actions.issue(r)} loading={actions.issuing}>
            Ausstellen
          </Button>
        )}
        <ActionsMenu rechnung={r} state={state} actions={actions} nextStufe={nextStufe} onMahnung={onMahnung} />
      </Group>
    </Group>
  );
}

// The "Ansicht" button with its preview: opening and closing it renders these alone, not
// the invoice page with all its positions, while the pages are being typeset.
function PreviewButton({ rechnung: r }: { rechnung: Rechnung }) {
  const [opened, setOpened] = useState(false);
  const source: PreviewSource = { mode: 'rechnung', rechnungId: r.id, rechnungsnummer: r.rechnungsnummer };
  return (
    <>
      <Button
        variant="default"
        leftSection={<IconEye size={16} />}
        onClick={() => {
          preloadPreview(source);
          setOpened(true);
        }}
      >
        Ansicht
      </Button>
      <PreviewModal
        opened={opened}
        onClose={() => setOpened(false)}
        title={`Rechnung ${r.rechnungsnummer}`}
        subtitle={r.patientName}
        source={source}
      />
    </>
  );
}

function ActionsMenu({ rechnung: r, state: { draft, isStorno, open }, actions: { setStatus, del }, nextStufe, onMahnung }: HeaderProps) {
  return (
    <Menu position="bottom-end" width={280}>
      <Menu.Target>
        <Button variant="default" aria-label="Weitere Aktionen" px="xs">
          <IconDots size={16} />
        </Button>
      </Menu.Target>
      <Menu.Dropdown>
        {open && (
          <Menu.Item onClick={() => setStatus(r, 'bezahlt')}>{isStorno ? 'Als ausgeglichen markieren' : 'Als bezahlt markieren'}</Menu.Item>
        )}
        {r.status === 'bezahlt' && <Menu.Item onClick={() => setStatus(r, 'versendet')}>Zahlung zurücknehmen</Menu.Item>}
        {nextStufe !== undefined && <Menu.Item onClick={() => onMahnung(nextStufe)}>{levelName(nextStufe)} erstellen</Menu.Item>}
        {!isStorno && (open || r.status === 'bezahlt') && (
          <Menu.Item color="red" onClick={() => setStatus(r, 'storniert')}>
            Stornieren (erstellt Stornorechnung)
          </Menu.Item>
        )}
        {draft && (
          <>
            <Menu.Divider />
            <Menu.Item color="red" onClick={() => del.ask(r)}>
              Löschen
            </Menu.Item>
          </>
        )}
      </Menu.Dropdown>
    </Menu>
  );
}
