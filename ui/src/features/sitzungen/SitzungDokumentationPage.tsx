import { Badge, Button, Card, Group, Stack, Text, Title } from '@mantine/core';
import { IconArrowLeft, IconDeviceFloppy } from '@tabler/icons-react';
import { useRef, useState } from 'react';
import { useLocation, useNavigate, useParams } from 'react-router';

import { useUpdateSitzung } from '../../api/mutations';
import { useSitzung } from '../../api/queries';
import type { Sitzung } from '../../api/types';
import { DictationEditor, type DictationEditorHandle } from '../../components/DictationEditor';
import { RecordState } from '../../components/BackButton';
import { formatDate } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { overlongText } from '../../lib/textLimits';
import { parseRouteId, routeTo } from '../../routes';
import { allowLeaving, useKept, useUnsavedWork } from '../../state/unsavedWork';

/** Back one step; opened directly (no step inside the program), to the session itself. */
function useGoBack(id: number) {
  const navigate = useNavigate();
  const location = useLocation();
  return () => (location.key === 'default' ? navigate(routeTo('SITZUNG_DETAIL', id)) : navigate(-1));
}

export function SitzungDokumentationPage() {
  const id = parseRouteId(useParams().id);
  const sitzung = useSitzung(Number.isNaN(id) ? 0 : id);
  const back = useGoBack(id);
  if (sitzung.data) return <Dokumentation sitzung={sitzung.data} back={back} />;
  return <RecordState id={id} read={sitzung} back={back} noun="Sitzung" loadingText="Sitzung wird geladen..." />;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/**
 * The session's documentation as typed: taken once, so a later reload of the session
 * does not overwrite what is typed; text kept over a lock (never saved then) comes back first.
 */
function useDokumentationDraft(s: Sitzung, back: () => void) {
  const unsavedKey = `sitzung-dokumentation:${s.id}`;
  const keptText = useKept<string>(unsavedKey);
  const [text, setText] = useState(() => keptText ?? s.dokumentation ?? '');
  const editor = useRef<DictationEditorHandle>(null);
  const update = useUpdateSitzung();
  const [saving, setSaving] = useState(false);
  const [tooLong, setTooLong] = useState<string>();

  const record = (dokumentation: string) => ({
    id: s.id,
    sitzung: { therapieId: s.therapieId, terminId: s.terminId, goaCode: s.goaCode, dokumentation },
  });
  useUnsavedWork(unsavedKey, 'Sitzungsdokumentation', () =>
    text === (s.dokumentation ?? '')
      ? null
      : // A running dictation ends first: its text is part of what is kept.
        { keep: () => (editor.current ? editor.current.stopIfRecording() : text) },
  );

  const save = async () => {
    setSaving(true);
    try {
      const dokumentation = editor.current ? await editor.current.stopIfRecording() : text;
      // Beyond its limit the text stays in the editor, named under it, and is not sent.
      const refused = overlongText('NewSitzung', 'dokumentation', dokumentation);
      setTooLong(refused);
      if (refused) return;
      await update.mutateAsync(record(dokumentation));
      notifySuccess('Dokumentation gespeichert', 'Die Sitzungsdokumentation wurde erfolgreich gespeichert.');
      allowLeaving();
      back();
    } catch (e) {
      notifyFailure('Fehler beim Speichern', e instanceof Error ? e.message : 'Unbekannter Fehler');
    } finally {
      setSaving(false);
    }
  };
  const edit = (t: string) => {
    setText(t);
    setTooLong(undefined);
  };
  return { text, setText: edit, editor, saving, save, tooLong };
}

function Dokumentation({ sitzung: s, back }: { sitzung: Sitzung; back: () => void }) {
  const { text, setText, editor, saving, save, tooLong } = useDokumentationDraft(s, back);
  return (
    <Stack gap="md" style={{ height: '100%' }}>
      <Group justify="space-between" align="flex-start">
        <Stack gap={4}>
          <Group gap="sm">
            <Button variant="subtle" leftSection={<IconArrowLeft size={16} />} onClick={back}>
              Zurück
            </Button>
            <Title order={2}>Sitzungsdokumentation</Title>
          </Group>
          <SitzungFacts sitzung={s} />
        </Stack>
        <Button leftSection={<IconDeviceFloppy size={16} />} loading={saving} onClick={() => void save()}>
          Speichern
        </Button>
      </Group>
      <Card withBorder padding="lg" style={{ flex: 1, display: 'flex', flexDirection: 'column' }}>
        <Text size="sm" c="dimmed" mb="sm">
          Erfassen Sie hier die Sitzungsdokumentation.
        </Text>
        <DictationEditor
          ref={editor}
          value={text}
          onChange={setText}
          placeholder="Sitzungsverlauf, Interventionen, Beobachtungen, Fortschritte, weitere Planung..."
          minHeight={400}
          hideDictation
          onError={(e, context) => notifyFailure(`Fehler: ${context}`, errorText(e))}
        />
        {tooLong && (
          <Text c="red" size="sm" mt={4}>
            {tooLong}
          </Text>
        )}
      </Card>
    </Stack>
  );
}

/** Patient, day, time, GOÄ code and billing of the session, in one line. */
function SitzungFacts({ sitzung: s }: { sitzung: Sitzung }) {
  return (
    <Group gap={6} pl="md">
      <Text fw={500}>{s.patientName}</Text>
      <Text c="dimmed">•</Text>
      <Text c="dimmed">{formatDate(s.datum)}</Text>
      {s.uhrzeit && (
        <>
          <Text c="dimmed">•</Text>
          <Text c="dimmed">{s.uhrzeit}</Text>
        </>
      )}
      {s.goaCode && (
        <>
          <Text c="dimmed">•</Text>
          <Badge variant="light">GOÄ {s.goaCode}</Badge>
        </>
      )}
      {s.istAbgerechnet && (
        <Badge variant="light" color="green">
          Abgerechnet
        </Badge>
      )}
    </Group>
  );
}
