import { Alert, Box, Button, Center, Code, Group, Modal, PasswordInput, Stack, Text, TextInput } from '@mantine/core';
import { IconCheck, IconCopy, IconInfoCircle, IconKey, IconLock } from '@tabler/icons-react';
import { useState, type FormEvent, type ReactNode } from 'react';

import { databaseApi } from '../api/client';
import { HelpTooltip } from '../components/HelpTooltip';
import { WordMark } from '../components/WordMark';
import { copyText } from '../lib/copyText';
import { parseAppError } from '../lib/errors';
import { useSchemaForm } from '../lib/form';
import { notifyError, notifyFailure, notifySuccess } from '../lib/notify';
import { useAppStore } from '../state/appStore';
import { reportSecuredWork } from '../state/lockDatabase';
import {
  EMPTY_PASSWORD_FORM,
  EMPTY_RESET_FORM,
  normalizeRecoveryCode,
  passwordFormSchema,
  resetFormSchema,
  WRONG_RECOVERY_CODE,
} from './forms';

type Face = 'start' | 'recovery' | 'reset';

function Heading({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <Group gap="xs">
      {icon}
      <Text fw={600}>{children}</Text>
    </Group>
  );
}

// Creates, unlocks or resets; it cannot be closed, only left by succeeding.
export function DatabaseDialog({ isNewDatabase }: { isNewDatabase: boolean }) {
  const setDatabaseUnlocked = useAppStore((s) => s.setDatabaseUnlocked);
  const [face, setFace] = useState<Face>('start');
  const [recoveryCode, setRecoveryCode] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  // The back end's refusal of the code, shown under the code field until it is edited.
  const [codeRefused, setCodeRefused] = useState(false);
  const passwordForm = useSchemaForm(passwordFormSchema(isNewDatabase), EMPTY_PASSWORD_FORM);
  const resetForm = useSchemaForm(resetFormSchema, EMPTY_RESET_FORM);

  // One call at a time; a failure is reported and leaves the face and its input as they were.
  const whileBusy = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } catch (error) {
      notifyError(error);
    } finally {
      setBusy(false);
    }
  };

  const submitPassword = (e: FormEvent) => {
    e.preventDefault();
    const values = passwordForm.validate();
    if (!values || busy) return;
    void whileBusy(async () => {
      const result = await databaseApi.init(values.password);
      if (result.recovery_code) {
        setRecoveryCode(result.recovery_code);
        setFace('recovery');
      } else {
        setDatabaseUnlocked(true);
        notifySuccess('Datenbank entsperrt', 'Sie können jetzt arbeiten.');
        reportSecuredWork();
      }
    });
  };

  const copyRecoveryCode = async () => {
    if (recoveryCode && (await copyText(recoveryCode))) setCopied(true);
    else notifyFailure('Kopieren nicht möglich', 'Bitte notieren Sie den Code von Hand.');
  };

  const confirmRecoveryCode = () => {
    setRecoveryCode(undefined);
    setCopied(false);
    passwordForm.reset();
    setDatabaseUnlocked(true);
  };

  const submitReset = (e: FormEvent) => {
    e.preventDefault();
    const values = resetForm.validate();
    if (!values || busy) return;
    void whileBusy(async () => {
      try {
        await databaseApi.resetPasswordWithRecoveryCode(normalizeRecoveryCode(values.recoveryCode), values.newPassword);
      } catch (error) {
        // The recovery key refuses a wrong code the way a key file refuses a wrong password.
        if (parseAppError(error)?.type !== 'WrongPassword') throw error;
        setCodeRefused(true);
        return;
      }
      notifySuccess('Passwort zurückgesetzt', 'Bitte melden Sie sich mit Ihrem neuen Passwort an.');
      resetForm.reset();
      setFace('start');
    });
  };

  const title =
    face === 'recovery' ? (
      <Heading icon={<IconCheck size={20} color="var(--mantine-color-green-6)" />}>Datenbank erstellt!</Heading>
    ) : face === 'reset' ? (
      <Heading icon={<IconKey size={20} />}>Passwort zurücksetzen</Heading>
    ) : (
      <Heading icon={<IconLock size={20} />}>{isNewDatabase ? 'Datenbank erstellen' : 'Datenbank entsperren'}</Heading>
    );

  return (
    <Modal
      opened
      onClose={() => {}}
      title={title}
      centered
      size="md"
      withCloseButton={false}
      closeOnEscape={false}
      closeOnClickOutside={false}
    >
      {face === 'start' && (
        <form onSubmit={submitPassword} noValidate>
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
              value={passwordForm.values.password}
              onChange={(e) => passwordForm.setField('password', e.currentTarget.value)}
              error={passwordForm.errors.password}
              data-autofocus
            />
            {isNewDatabase && (
              <PasswordInput
                label="Passwort bestätigen"
                placeholder="Passwort wiederholen"
                value={passwordForm.values.confirmPassword}
                onChange={(e) => passwordForm.setField('confirmPassword', e.currentTarget.value)}
                error={passwordForm.errors.confirmPassword}
              />
            )}
            {!isNewDatabase && (
              <Group justify="flex-end">
                <Button variant="subtle" size="compact-sm" onClick={() => setFace('reset')}>
                  Passwort vergessen?
                </Button>
              </Group>
            )}
            <Button type="submit" fullWidth loading={busy}>
              {isNewDatabase ? 'Erstellen' : 'Entsperren'}
            </Button>
          </Stack>
        </form>
      )}

      {face === 'recovery' && (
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
          <Button fullWidth onClick={confirmRecoveryCode}>
            Ich habe den Code notiert
          </Button>
        </Stack>
      )}

      {face === 'reset' && (
        <form onSubmit={submitReset} noValidate>
          <Stack gap="md">
            <Alert color="blue" variant="light" icon={<IconInfoCircle size={18} />}>
              Geben Sie Ihren Wiederherstellungscode und ein neues Passwort ein. Nach dem Zurücksetzen können Sie sich mit dem neuen
              Passwort anmelden.
            </Alert>
            <TextInput
              label={
                <Group gap={4} component="span" style={{ display: 'inline-flex' }}>
                  Wiederherstellungscode
                  <HelpTooltip text="Der Wiederherstellungscode wurde Ihnen bei der Erstellung der Datenbank angezeigt. Er ermöglicht das Zurücksetzen des Passworts ohne das alte Passwort zu kennen." />
                </Group>
              }
              placeholder="XXXX-XXXX-XXXX-XXXX"
              value={resetForm.values.recoveryCode}
              onChange={(e) => {
                setCodeRefused(false);
                resetForm.setField('recoveryCode', e.currentTarget.value);
              }}
              error={resetForm.errors.recoveryCode ?? (codeRefused ? WRONG_RECOVERY_CODE : undefined)}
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
              data-autofocus
            />
            <PasswordInput
              label="Neues Passwort"
              placeholder="Mindestens 8 Zeichen"
              value={resetForm.values.newPassword}
              onChange={(e) => resetForm.setField('newPassword', e.currentTarget.value)}
              error={resetForm.errors.newPassword}
            />
            <PasswordInput
              label="Passwort bestätigen"
              placeholder="Passwort wiederholen"
              value={resetForm.values.confirmNewPassword}
              onChange={(e) => resetForm.setField('confirmNewPassword', e.currentTarget.value)}
              error={resetForm.errors.confirmNewPassword}
            />
            <Group justify="space-between">
              <Button variant="subtle" size="compact-sm" onClick={() => setFace('start')}>
                ← Mit Passwort entsperren
              </Button>
              <Button type="submit" loading={busy}>
                Passwort zurücksetzen
              </Button>
            </Group>
          </Stack>
        </form>
      )}
    </Modal>
  );
}
