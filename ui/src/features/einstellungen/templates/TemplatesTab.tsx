import { Badge, Box, Button, Divider, FileButton, Group, Image, Paper, Stack, Text, Textarea, Title, UnstyledButton } from '@mantine/core';
import { IconFileText, IconPhoto } from '@tabler/icons-react';
import { useEffect, useState } from 'react';

import { logoApi, pdfApi, templatesApi } from '../../../api/client';
import type { Template } from '../../../api/types';
import { PreviewModal } from '../../../components/PreviewModal';
import { getErrorMessage, getErrorTitle, parseAppError } from '../../../lib/errors';
import { useKeptState } from '../../../lib/form';
import { ErrorView } from '../../../components/ErrorView';
import { notifyFailure, notifySuccess } from '../../../lib/notify';
import { byName, LOGO_TYPES, replaceTemplate } from './templateEditor';
import { overlongText } from '../../../lib/textLimits';

/** The back end's own words where it refused the input or the typesetting, else `fallback`. */
function refusal(error: unknown, fallback: string): string {
  const e = parseAppError(error);
  if (e?.type === 'Validation') return getErrorMessage(error);
  if (e?.type === 'PdfGeneration' && typeof e.details === 'string') return `${fallback}\n${e.details}`;
  return fallback;
}

/** The practice's logo, read once, with its upload and removal. */
function useLogo() {
  const [logo, setLogo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const load = () =>
    logoApi
      .getBase64()
      .then(setLogo)
      .catch((e) => console.error('Failed to load logo:', e));
  useEffect(() => void load(), []);

  const upload = async (file: File | null) => {
    if (!file) return;
    if (!LOGO_TYPES.includes(file.type)) {
      notifyFailure('Ungültiges Format', 'Bitte laden Sie ein PNG, JPG, GIF oder SVG Bild hoch.');
      return;
    }
    setBusy(true);
    try {
      const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
      await logoApi.upload(bytes, file.name, file.type);
      await load();
      notifySuccess('Logo hochgeladen', 'Das Praxis-Logo wurde gespeichert.');
    } catch (e) {
      console.error('Failed to upload logo:', e);
      notifyFailure('Fehler', refusal(e, 'Das Logo konnte nicht hochgeladen werden.'));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    setBusy(true);
    try {
      await logoApi.delete();
      setLogo(null);
      notifySuccess('Logo gelöscht', 'Das Praxis-Logo wurde entfernt.');
    } catch (e) {
      console.error('Failed to delete logo:', e);
      notifyFailure('Fehler', 'Das Logo konnte nicht gelöscht werden.');
    } finally {
      setBusy(false);
    }
  };
  return { logo, busy, upload, remove };
}

function LogoSection() {
  const { logo, busy, upload, remove } = useLogo();
  return (
    <Stack gap="sm">
      <Title order={4}>Praxis-Logo</Title>
      <Text size="sm" c="dimmed">
        Das Logo erscheint auf Rechnungen und Dokumenten oben rechts.
      </Text>
      <Paper withBorder p="md">
        <Group align="center">
          <Box
            w={120}
            h={120}
            bg="gray.1"
            style={{ display: 'flex', alignItems: 'center', justifyContent: 'center', borderRadius: 4 }}
          >
            {logo ? (
              <Image src={logo} alt="Praxis-Logo" fit="contain" maw={120} mah={120} />
            ) : (
              <IconPhoto size={40} color="var(--mantine-color-gray-5)" />
            )}
          </Box>
          <Stack gap="xs">
            <Group gap="xs">
              <FileButton onChange={upload} accept={LOGO_TYPES.join(',')}>
                {(props) => (
                  <Button {...props} loading={busy}>
                    {logo ? 'Logo ändern' : 'Logo hochladen'}
                  </Button>
                )}
              </FileButton>
              {logo && (
                <Button color="red" variant="light" onClick={remove} disabled={busy}>
                  Logo entfernen
                </Button>
              )}
            </Group>
            <Text size="xs" c="dimmed">
              Unterstützte Formate: PNG, JPG, GIF, SVG
            </Text>
          </Stack>
        </Group>
      </Paper>
    </Stack>
  );
}

/**
 * The templates and the one being edited: its text, whether it differs from the stored
 * one, and its preview, save and factory reset. A failed list read shows as such, never
 * as an empty list.
 */
function useTemplateEditor() {
  const [templates, setTemplates] = useState<Template[] | null>(null);
  const [selected, setSelected] = useState<Template | null>(null);
  // The text typed over the selected template's, kept over a lock with the template's name.
  const [edited, setEdited, editedKept] = useKeptState<{ name: string; text: string } | null>(
    { key: 'template', label: 'Template' },
    null,
  );
  const dirty = edited !== null && edited.name === selected?.name;
  const text = dirty ? edited.text : (selected?.content ?? '');
  const [busy, setBusy] = useState(false);
  const [pages, setPages] = useState<string[] | null>(null);
  const [loadError, setLoadError] = useState<unknown>(null);

  const choose = (t: Template) => {
    setSelected(t);
    editedKept.reset(null);
  };

  const loadList = () => {
    setLoadError(null);
    setTemplates(null);
    templatesApi
      .getAll()
      .then((list) => {
        const sorted = byName(list);
        setTemplates(sorted);
        const typedOver = sorted.find((t) => t.name === edited?.name);
        if (typedOver) setSelected(typedOver);
        else if (sorted.length > 0) choose(sorted[0]);
      })
      .catch((e) => {
        console.error('Failed to load templates:', e);
        setLoadError(e);
        notifyFailure('Fehler', 'Templates konnten nicht geladen werden.');
      });
  };
  useEffect(loadList, []);

  const select = (t: Template) => {
    if (t.id === selected?.id) return;
    if (dirty && !window.confirm('Sie haben ungespeicherte Änderungen. Möchten Sie wirklich das Template wechseln?')) return;
    choose(t);
  };
  const edit = (value: string) => {
    if (selected) setEdited({ name: selected.name, text: value });
  };

  const took = (t: Template) => {
    setTemplates((list) => replaceTemplate(list ?? [], t));
    choose(t);
  };

  const run = async (action: () => Promise<void>, log: string, failure: string) => {
    setBusy(true);
    try {
      await action();
    } catch (e) {
      console.error(log, e);
      notifyFailure('Fehler', refusal(e, failure));
    } finally {
      setBusy(false);
    }
  };

  // A text beyond its limit is named under the editor; it is neither previewed nor saved.
  const tooLong = overlongText('UpdateTemplate', 'content', text);
  const preview = () =>
    !tooLong &&
    run(
      async () => setPages(await pdfApi.previewTemplateSvg(text)),
      'Failed to generate preview:',
      'Vorschau konnte nicht erstellt werden.',
    );
  const discard = () => {
    if (selected && window.confirm('Möchten Sie die Änderungen wirklich verwerfen?')) choose(selected);
  };
  const save = () =>
    selected &&
    !tooLong &&
    run(
      async () => {
        took(await templatesApi.save({ name: selected.name, content: text }));
        notifySuccess('Template gespeichert', 'Das Template wurde erfolgreich gespeichert.');
      },
      'Failed to save template:',
      'Template konnte nicht gespeichert werden.',
    );
  const factoryReset = () => {
    if (
      !selected ||
      !window.confirm(
        'Möchten Sie das Template wirklich auf die Werkseinstellungen zurücksetzen? Alle Änderungen gehen verloren.',
      )
    )
      return;
    void run(
      async () => {
        took(await templatesApi.reset(selected.name));
        notifySuccess('Template zurückgesetzt', 'Das Template wurde auf die Werkseinstellungen zurückgesetzt.');
      },
      'Failed to reset template:',
      'Template konnte nicht zurückgesetzt werden.',
    );
  };
  const closePreview = () => setPages(null);
  return { templates, selected, text, tooLong, dirty, busy, pages, loadError, loadList, select, edit, preview, discard, save, factoryReset, closePreview };
}

function TemplateSection() {
  const editor = useTemplateEditor();
  const { templates, selected, pages, loadError, loadList, select, closePreview } = editor;
  return (
    <Group align="stretch" gap={0} mih={500} wrap="nowrap">
      <Stack w={200} gap={4} pr="md" style={{ borderRight: '1px solid var(--mantine-color-gray-3)', flexShrink: 0 }}>
        <Text fw={600}>Templates</Text>
        {loadError !== null ? (
          <ErrorView
            title={getErrorTitle(loadError)}
            message={getErrorMessage(loadError)}
            actionLabel="Erneut versuchen"
            onAction={loadList}
          />
        ) : templates === null ? (
          <Text size="sm" c="dimmed">
            Lade Templates...
          </Text>
        ) : templates.length === 0 ? (
          <Text size="sm" c="dimmed">
            Keine Templates vorhanden
          </Text>
        ) : (
          templates.map((t) => <TemplateChoice key={t.id} template={t} selected={t.id === selected?.id} onSelect={() => select(t)} />)
        )}
      </Stack>
      <Box pl="md" style={{ flex: 1, minWidth: 0 }}>
        {!selected ? (
          <Text c="dimmed">Wählen Sie ein Template aus der Liste</Text>
        ) : (
          <TemplateEditor editor={editor} />
        )}
      </Box>
      <PreviewModal
        opened={pages !== null}
        onClose={closePreview}
        title="Template-Vorschau"
        source={{ mode: 'svg', pages: pages ?? [] }}
      />
    </Group>
  );
}

/** The selected template's text with its actions. */
function TemplateEditor({ editor }: { editor: ReturnType<typeof useTemplateEditor> }) {
  const { selected, text, tooLong, dirty, busy, edit, preview, discard, save, factoryReset } = editor;
  if (!selected) return null;
  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-start">
        <div>
          <Group gap="xs">
            <Title order={5}>{selected.name}</Title>
            {dirty && <Badge color="yellow">Ungespeichert</Badge>}
          </Group>
          <Text size="xs" c="dimmed">
            Format: Typst-Markup
          </Text>
        </div>
        <Group gap="xs">
          <Button size="xs" variant="light" onClick={preview} loading={busy}>
            Vorschau
          </Button>
          <Button size="xs" variant="default" onClick={discard} disabled={!dirty || busy}>
            Zurücksetzen
          </Button>
          <Button size="xs" onClick={save} disabled={!dirty} loading={busy}>
            Speichern
          </Button>
          <Button size="xs" color="orange" variant="light" onClick={factoryReset} disabled={busy}>
            Werkseinstellung
          </Button>
        </Group>
      </Group>
      <Textarea
        aria-label="Template-Inhalt"
        autosize
        minRows={15}
        maxRows={20}
        placeholder="Template-Inhalt..."
        value={text}
        error={tooLong}
        onChange={(e) => edit(e.currentTarget.value)}
        styles={{ input: { fontFamily: 'monospace', fontSize: '0.875rem' } }}
      />
      <Text size="xs" c="dimmed">
        Verfügbare Platzhalter: {'{{PRAXIS_HEADER}}'} Praxis-Stammdaten, {'{{PATIENT_INFO}}'} Patienteninformationen,{' '}
        {'{{POSITIONS_TABLE}}'} Rechnungspositionen
      </Text>
    </Stack>
  );
}

function TemplateChoice({ template: t, selected, onSelect }: { template: Template; selected: boolean; onSelect: () => void }) {
  return (
    <UnstyledButton
      onClick={onSelect}
      data-selected={selected || undefined}
      aria-current={selected || undefined}
      p={6}
      style={{
        borderRadius: 4,
        background: selected ? 'var(--mantine-color-teal-light)' : undefined,
      }}
    >
      <Group gap={6} wrap="nowrap">
        <IconFileText size={16} />
        <Text size="sm">{t.name}</Text>
      </Group>
    </UnstyledButton>
  );
}

export function TemplatesTab() {
  return (
    <Stack gap="lg">
      <LogoSection />
      <Divider />
      <Title order={4}>Formular-Templates</Title>
      <TemplateSection />
    </Stack>
  );
}
