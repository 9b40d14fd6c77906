import { Button, Card, Divider, Group, SimpleGrid, Stack, TextInput, Title } from '@mantine/core';
import { useEffect, useState, type FormEvent } from 'react';

import { useSavePraxis } from '../../../api/mutations';
import { usePraxis } from '../../../api/queries';
import { AmountField, NumberField, TimeField } from '../../../components/CheckedTextField';
import { HelpTooltip } from '../../../components/HelpTooltip';
import { hasErrors, refusalAtField, type FieldErrors } from '../../../lib/form';
import { QueryView } from '../../../components/QueryView';
import { notifyError, notifySuccess } from '../../../lib/notify';
import { PRAXIS_REFUSAL_WORDS, praxisProblems, praxisValues, toUpdatePraxis, type PraxisValues } from './praxisForm';

type Key = keyof PraxisValues;

const FAKTOR_HILFE =
  'Der Steigerungsfaktor bestimmt die Höhe der Vergütung nach GOÄ. Standard ist 2,3. Bei Faktoren über 2,3 ist auf der Rechnung eine Begründung erforderlich.';

export function PraxisTab() {
  const praxis = usePraxis();
  const save = useSavePraxis();
  const [values, setValues] = useState<PraxisValues>(() => praxisValues(null));
  const [errors, setErrors] = useState<FieldErrors<PraxisValues>>({});

  // The stored settings replace the starting values whenever they arrive.
  useEffect(() => {
    if (praxis.isSuccess) setValues(praxisValues(praxis.data));
  }, [praxis.isSuccess, praxis.data]);

  const bind = (key: Key) => ({
    value: values[key],
    error: errors[key],
    onChange: (v: string) => {
      setValues((s) => ({ ...s, [key]: v }));
      setErrors((e) => (e[key] === undefined ? e : { ...e, [key]: undefined }));
    },
  });

  const text = (key: Key, label: string, placeholder: string, description?: string, required = false) => {
    const { onChange, ...rest } = bind(key);
    return (
      <TextInput
        label={label}
        placeholder={placeholder}
        description={description}
        withAsterisk={required}
        {...rest}
        onChange={(e) => onChange(e.currentTarget.value)}
      />
    );
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const problems = praxisProblems(values);
    setErrors(problems);
    if (hasErrors(problems)) return;
    save.mutate(toUpdatePraxis(values), {
      onSuccess: () => notifySuccess('Gespeichert', 'Die Praxisdaten wurden gespeichert.'),
      onError: (error) => {
        const atField = refusalAtField<PraxisValues>(error, PRAXIS_REFUSAL_WORDS);
        if (atField) setErrors(atField);
        notifyError(error);
      },
    });
  };

  return (
    <Card withBorder padding="lg">
      <Title order={4} mb="md">
        Praxisstammdaten
      </Title>
      <QueryView query={praxis} loadingText="Praxisdaten werden geladen...">
        <form noValidate onSubmit={submit}>
          <Stack gap="md">
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              {text('praxisname', 'Praxisname', 'Psychotherapeutische Praxis Muster', undefined, true)}
              {text('inhaber', 'Inhaber', 'Name des Inhabers', undefined, true)}
              {text('titel', 'Titel', 'z.B. Dr. med., Dipl.-Psych.')}
              {text('strasse', 'Straße', 'Straße und Hausnummer', undefined, true)}
              {text('plz', 'PLZ', '12345', undefined, true)}
              {text('ort', 'Ort', 'Stadt', undefined, true)}
              {text('telefon', 'Telefon', '+49 123 456789')}
              {text('email', 'E-Mail', 'praxis@beispiel.de')}
              {text('steuernummer', 'Steuernummer', 'Steuernummer')}
            </SimpleGrid>
            <Divider label="Bankverbindung" labelPosition="left" />
            <SimpleGrid cols={{ base: 1, sm: 3 }}>
              {text('bankName', 'Bank', 'Name der Bank')}
              {text('bankIban', 'IBAN', 'DE89 3704 0044 0532 0130 00')}
              {text('bankBic', 'BIC', 'COBADEFFXXX')}
            </SimpleGrid>
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              <NumberField
                label={
                  <Group gap={4} component="span">
                    Standard-Steigerungsfaktor <HelpTooltip text={FAKTOR_HILFE} />
                  </Group>
                }
                withAsterisk
                placeholder="2,3"
                bounds={{ min: 1, max: 3.5 }}
                {...bind('defaultSteigerungsfaktor')}
              />
            </SimpleGrid>
            <Divider label="Mahnwesen" labelPosition="left" />
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              <NumberField
                label="Zahlungsfrist (Tage)"
                description="Frist ab Rechnungsdatum"
                withAsterisk
                bounds={{ min: 1, max: 90, whole: true }}
                {...bind('zahlungsfristTage')}
              />
              <NumberField
                label="Mahnfrist (Tage)"
                description="Frist ab Mahndatum"
                withAsterisk
                bounds={{ min: 1, max: 90, whole: true }}
                {...bind('mahnfristTage')}
              />
            </SimpleGrid>
            <SimpleGrid cols={{ base: 1, sm: 3 }}>
              <AmountField label="Gebühr 1. Mahnung" description="Zahlungserinnerung" withAsterisk {...bind('mahngebuehr1')} />
              <AmountField label="Gebühr 2. Mahnung" withAsterisk {...bind('mahngebuehr2')} />
              <AmountField label="Gebühr 3. Mahnung" description="Letzte Mahnung" withAsterisk {...bind('mahngebuehr3')} />
            </SimpleGrid>
            <Divider label="Kalender" labelPosition="left" />
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              <TimeField
                label="Arbeitszeit Beginn"
                placeholder="08:00"
                description="Zeiten davor werden ausgegraut"
                withAsterisk
                {...bind('arbeitszeitStart')}
              />
              <TimeField
                label="Arbeitszeit Ende"
                placeholder="18:00"
                description="Zeiten danach werden ausgegraut"
                withAsterisk
                {...bind('arbeitszeitEnde')}
              />
            </SimpleGrid>
            <Group justify="flex-end">
              <Button type="submit" loading={save.isPending}>
                Speichern
              </Button>
            </Group>
          </Stack>
        </form>
      </QueryView>
    </Card>
  );
}
