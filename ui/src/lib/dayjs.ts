// dayjs with German names and strict parsing of typed dates; import dayjs from here.
import dayjs from 'dayjs';
import 'dayjs/locale/de';
import customParseFormat from 'dayjs/plugin/customParseFormat';

dayjs.extend(customParseFormat);
dayjs.locale('de');

export { dayjs };
