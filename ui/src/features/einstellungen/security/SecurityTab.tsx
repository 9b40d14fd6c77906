import { Alert, Button, Card, Divider, Group, PasswordInput, Select, Stack, Switch, Text, Title } from '@mantine/core';
import { IconClock, IconLock } from '@tabler/icons-react';
import { useState } from 'react';

import { databaseApi } from '../../../api/client';
import { notifyFailure, notifySuccess } from '../../../lib/notify';
import { AUTO_LOCK_CHOICES, useAppStore } from '../../../state/appStore';
import { useOneChange } from '../../../api/oneAtATime';
import { passwordChangeProblem, type PasswordChangeInput } from './passwordChange';

const MINUTE_CHOICES = AUTO_LOCK_CHOICES.map((m) => ({ value: String(m), label: `${m} Minuten` }));
const EMPTY: PasswordChangeInput = { oldPassword: '', newPassword: '', confirmPassword: '' };

function AutoLockSettings() {
  const enabled = useAppStore((s) => s.autoLockEnabled);
  const minutes = useAppStore((s) => s.autoLockMinutes);
  const setEnabled = useAppStore((s) => s.setAutoLockEnabled);
  const setMinutes = useAppStore((s) => s.setAutoLockMinutes);
  return (
    <Stack gap="sm">
      <Group gap="xs">
        <IconClock size={20} />
        <Title order={5}>Automatische Sperre</Title>
      </Group>
      <Text size="sm" c="dimmed">
        Sperrt die Anwendung automatisch nach einer Zeit der Inaktivität, um Patientendaten vor unbefugtem Zugriff zu schützen.
      </Text>
      <Switch label="Automatische Sperre aktivieren" checked={enabled} onChange={(e) => setEnabled(e.currentTarget.checked)} />
      <Select
        label="Sperre nach Inaktivität"
        w={200}
        data={MINUTE_CHOICES}
        value={String(minutes)}
        onChange={(v) => v && setMinutes(Number(v))}
        disabled={!enabled}
        allowDeselect={false}
      />
    </Stack>
  );
}

/** The password change: its form opens on request, and a change sent disables it until answered. */
function usePasswordChange() {
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<PasswordChangeInput>(EMPTY);
  const change = useOneChange<string, PasswordChangeInput>({
    mutationFn: (v) => databaseApi.changePassword(v.oldPassword, v.newPassword),
  });

  const close = () => {
    setForm(EMPTY);
    setOpen(false);
  };
  const field = (key: keyof PasswordChangeInput) => ({
    value: form[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => {
      const value = e.currentTarget.value;
      setForm((f) => ({ ...f, [key]: value }));
    },
    disabled: change.isPending,
    required: true,
  });

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    const problem = passwordChangeProblem(form);
    if (problem) return notifyFailure('Fehler', problem);
    change.mutate(form, {
      onSuccess: (reply) => {
        notifySuccess('Passwort geändert', reply || 'Das Passwort wurde erfolgreich geändert.');
        close();
      },
      onError: (err) => {
        console.error('Password change failed:', err);
        notifyFailure('Fehler', 'Das Passwort konnte nicht geändert werden.');
      },
    });
  };

  const mismatch = form.confirmPassword !== '' && form.confirmPassword !== form.newPassword;
  const complete = form.oldPassword !== '' && form.newPassword !== '' && form.confirmPassword !== '';
  return { open, setOpen, close, field, submit, mismatch, complete, pending: change.isPending };
}

function PasswordChange() {
  const passwordChange = usePasswordChange();
  return (
    <Stack gap="sm">
      <Alert color="yellow" title="Passwort ändern">
        <Text size="sm">Ändern Sie das Master-Passwort für die Datenbankverschlüsselung.</Text>
        <Text size="sm" fw={700} c="var(--mantine-color-yellow-light-color)">
          Achtung: Bereits erstellte Backups benötigen weiterhin das alte Passwort!
        </Text>
      </Alert>
      {!passwordChange.open ? (
        <Group>
          <Button leftSection={<IconLock size={16} />} variant="light" onClick={() => passwordChange.setOpen(true)}>
            Passwort ändern
          </Button>
        </Group>
      ) : (
        <PasswordChangeForm passwordChange={passwordChange} />
      )}
    </Stack>
  );
}

function PasswordChangeForm({ passwordChange }: { passwordChange: ReturnType<typeof usePasswordChange> }) {
  const { close, field, submit, mismatch, complete, pending } = passwordChange;
  return (
    <form onSubmit={submit} noValidate>
      <Stack gap="sm" maw={400}>
        <PasswordInput label="Altes Passwort" placeholder="Aktuelles Passwort eingeben" {...field('oldPassword')} />
        <PasswordInput
          label="Neues Passwort"
          placeholder="Mindestens 8 Zeichen"
          description="Mindestens 8 Zeichen erforderlich"
          {...field('newPassword')}
        />
        <PasswordInput
          label="Neues Passwort bestätigen"
          placeholder="Neues Passwort wiederholen"
          error={mismatch ? 'Passwörter stimmen nicht überein' : undefined}
          {...field('confirmPassword')}
        />
        <Group justify="flex-end">
          <Button variant="default" onClick={close} disabled={pending}>
            Abbrechen
          </Button>
          <Button type="submit" loading={pending} disabled={!complete}>
            Passwort ändern
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

export function SecurityTab() {
  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Sicherheit</Title>
        <AutoLockSettings />
        <Divider />
        <PasswordChange />
        <Text size="sm" c="dimmed">
          Das Master-Passwort schützt Ihre verschlüsselte Datenbank. Bewahren Sie es sicher auf und notieren Sie sich den
          Wiederherstellungscode, den Sie bei der ersten Einrichtung erhalten haben.
        </Text>
      </Stack>
    </Card>
  );
}
