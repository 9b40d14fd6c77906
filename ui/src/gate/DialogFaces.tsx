import { Alert, Box, Button, Center, Code, Group, PasswordInput, Stack, Text, TextInput } from '@mantine/core';
import { IconCheck, IconCopy, IconInfoCircle, IconKey, IconLock } from '@tabler/icons-react';
import type { ReactNode } from 'react';

import { HelpTooltip } from '../components/HelpTooltip';
import { WordMark } from '../components/WordMark';
import { SECRET_CLIPBOARD_SECONDS } from '../lib/copyText';
import { WRONG_RECOVERY_CODE } from './forms';
import type { Face, Reset, Unlock } from './useDatabaseDialog';

function Heading({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <Group gap="xs">
      {icon}
      <Text fw={600}>{children}</Text>
    </Group>
  );
}

export function DialogTitle({ face, isNewDatabase }: { face: Face; isNewDatabase: boolean }) {
  return face === 'recovery' ? (
    <Heading icon={<IconCheck size={20} color="var(--mantine-color-green-6)" />}>Datenbank erstellt!</Heading>
  ) : face === 'reset' ? (
    <Heading icon={<IconKey size={20} />}>Passwort zurücksetzen</Heading>
  ) : (
    <Heading icon={<IconLock size={20} />}>{isNewDatabase ? 'Datenbank erstellen' : 'Datenbank entsperren'}</Heading>
  );
}

interface PasswordFaceProps {
  isNewDatabase: boolean;
  unlock: Unlock;
  /** The submit button's spinner: the call has been running for a moment. */
  progress: boolean;
  onForgotten: () => void;
}

/** The password that creates or unlocks the database. */
export function PasswordFace({ isNewDatabase, unlock: { form, submit }, progress, onForgotten }: PasswordFaceProps) {
  return (
    <form onSubmit={submit} noValidate>
      <Stack gap="md">
        <Center>
          <WordMark height={36} />
        </Center>
        {isNewDatabase && (
          <Alert color="blue" variant="light" icon={<IconInfoCircle size={18} />}>
            Sie erstellen eine neue verschlüsselte Datenbank. Wählen Sie ein starkes Passwort und notieren Sie sich den
            Wiederherstellungscode, der Ihnen nach der Erstellung angezeigt wird!
          </Alert>
        )}
        <PasswordInput
          label="Passwort"
          placeholder="Mindestens 8 Zeichen"
          {...form.quietField('password')}
          error={form.errors.password}
          data-autofocus
        />
        {isNewDatabase && (
          <PasswordInput
            label="Passwort bestätigen"
            placeholder="Passwort wiederholen"
            {...form.quietField('confirmPassword')}
            error={form.errors.confirmPassword}
          />
        )}
        {!isNewDatabase && (
          <Group justify="flex-end">
            <Button variant="subtle" size="compact-sm" onClick={onForgotten}>
              Passwort vergessen?
            </Button>
          </Group>
        )}
        <Button type="submit" fullWidth loading={progress}>
          {isNewDatabase ? 'Erstellen' : 'Entsperren'}
        </Button>
      </Stack>
    </form>
  );
}

/** The new database's recovery code, shown this once. */
export function RecoveryFace({ unlock: { recoveryCode, copied, copyRecoveryCode, confirmRecoveryCode } }: { unlock: Unlock }) {
  return (
    <Stack gap="md">
      <Alert color="yellow" variant="light" icon={<IconInfoCircle size={18} />}>
        <Text fw={600}>Wichtig: Wiederherstellungscode</Text>
        <Text size="sm">
          Notieren Sie sich diesen Wiederherstellungscode und bewahren Sie ihn sicher auf!
          <br />
          <b>Er ist Ihre einzige Rettung, wenn Sie Ihr Passwort vergessen.</b>
        </Text>
      </Alert>
      <Box bg="gray.1" p="md" style={{ borderRadius: 'var(--mantine-radius-md)', textAlign: 'center' }}>
        <Code
          data-testid="recovery-code"
          style={{ fontSize: '1.25rem', fontWeight: 700, letterSpacing: '0.1em', background: 'transparent' }}
        >
          {recoveryCode}
        </Code>
      </Box>
      <Button
        variant="default"
        fullWidth
        leftSection={copied ? <IconCheck size={16} /> : <IconCopy size={16} />}
        onClick={() => void copyRecoveryCode()}
      >
        {copied ? 'Kopiert' : 'Kopieren'}
      </Button>
      {copied?.how === 'guarded' && (
        <Text size="sm" c="dimmed" ta="center" data-testid="clipboard-note">
          Der Code wird nach {SECRET_CLIPBOARD_SECONDS} Sekunden aus der Zwischenablage gelöscht, ebenso beim Beenden des Programms.
        </Text>
      )}
      <Button fullWidth onClick={confirmRecoveryCode}>
        Ich habe den Code notiert
      </Button>
    </Stack>
  );
}

interface ResetFaceProps {
  reset: Reset;
  /** The submit button's spinner: the call has been running for a moment. */
  progress: boolean;
  onBack: () => void;
}

/** The recovery code and the new password it sets. */
export function ResetFace({ reset: { form, submit, codeRefused, changeCode, afterRestore }, progress, onBack }: ResetFaceProps) {
  return (
    <form onSubmit={submit} noValidate>
      <Stack gap="md">
        <Alert color="blue" variant="light" icon={<IconInfoCircle size={18} />}>
          {afterRestore
            ? 'Die Sicherung wurde mit ihrem Wiederherstellungscode wiederhergestellt. Legen Sie jetzt ein neues Passwort fest; danach melden Sie sich mit ihm an.'
            : 'Geben Sie Ihren Wiederherstellungscode und ein neues Passwort ein. Nach dem Zurücksetzen können Sie sich mit dem neuen Passwort anmelden.'}
        </Alert>
        <TextInput
          label={
            <Group gap={4} component="span" style={{ display: 'inline-flex' }}>
              Wiederherstellungscode
              <HelpTooltip text="Der Wiederherstellungscode wurde Ihnen bei der Erstellung der Datenbank angezeigt. Er ermöglicht das Zurücksetzen des Passworts ohne das alte Passwort zu kennen." />
            </Group>
          }
          placeholder="XXXX-XXXX-XXXX-XXXX"
          value={form.values.recoveryCode}
          onChange={(e) => changeCode(e.currentTarget.value)}
          error={form.errors.recoveryCode ?? (codeRefused ? WRONG_RECOVERY_CODE : undefined)}
          styles={{
            input: {
              fontFamily: 'var(--mantine-font-family-monospace)',
              fontSize: '1.1rem',
              letterSpacing: '0.05em',
              textTransform: 'uppercase',
            },
          }}
          autoComplete="off"
          spellCheck={false}
          data-autofocus={!afterRestore || undefined}
        />
        <PasswordInput
          label="Neues Passwort"
          placeholder="Mindestens 8 Zeichen"
          data-autofocus={afterRestore || undefined}
          {...form.quietField('newPassword')}
          error={form.errors.newPassword}
        />
        <PasswordInput
          label="Passwort bestätigen"
          placeholder="Passwort wiederholen"
          {...form.quietField('confirmNewPassword')}
          error={form.errors.confirmNewPassword}
        />
        <Group justify="space-between">
          <Button variant="subtle" size="compact-sm" onClick={onBack}>
            ← Mit Passwort entsperren
          </Button>
          <Button type="submit" loading={progress}>
            Passwort zurücksetzen
          </Button>
        </Group>
      </Stack>
    </form>
  );
}
