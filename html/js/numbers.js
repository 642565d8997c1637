// Numbers as Russian users type and read them: "1 500,50" with a decimal
// comma and spaces between thousands. Every form of every page parses and
// prints amounts, quantities and rates through this module only.

// Spaces that may stand between thousands: the ordinary one, the no-break
// space that Intl and 1С put there, the narrow no-break and thin spaces.
const GROUP_SPACES = /[\s\u00a0\u202f\u2009]/g;

function compact(text) {
  return String(text).replace(GROUP_SPACES, '').replace(/\u2212/g, '-');
}

// A point followed by exactly three digits and no comma ("89.990") is read
// two ways by Russian users: thousands written with a point (89 990) or
// kopecks written the programmer's way (89,99). Such a text is never
// guessed at: this gives both readings so the page can ask, or null when
// the text means one thing only. A leading zero ("0.500") can only be a
// fraction, and two or more points ("1.500.000") only thousands.
export function pointReadings(text) {
  if (text === null || text === undefined || typeof text === 'number') return null;
  const m = /^(-?)([1-9]\d{0,2})\.(\d{3})$/.exec(compact(text));
  if (!m) return null;
  return { thousands: Number(m[1] + m[2] + m[3]), fraction: Number(m[1] + m[2] + '.' + m[3]) };
}

// Reads a number typed the Russian way; null when the text is empty, is
// not a number, or is ambiguous (see pointReadings). A decimal comma or
// point is accepted; when both appear, or when points part several groups
// of three, the points are thousands separators ("1.500,50", "1.500.000"),
// as in many bank exports.
export function parseNumber(text) {
  if (typeof text === 'number') return Number.isFinite(text) ? text : null;
  if (text === null || text === undefined) return null;
  let s = compact(text);
  if (s === '') return null;
  if (pointReadings(s)) return null;
  if (s.includes(',') && s.includes('.')) {
    if (!/^-?\d{1,3}(\.\d{3})+,\d*$/.test(s)) return null;
    s = s.replace(/\./g, '');
  } else if (/^-?\d{1,3}(\.\d{3}){2,}$/.test(s)) {
    s = s.replace(/\./g, '');
  }
  s = s.replace(',', '.');
  if (!/^-?(\d+\.?\d*|\.\d+)$/.test(s)) return null;
  const value = Number(s);
  return Number.isFinite(value) ? value : null;
}

// A price or amount as a form reads it: an empty field is 0, as in a
// paper form where nothing was written; otherwise as parseNumber.
export function parseAmount(text) {
  if (text === null || text === undefined || compact(text) === '') return 0;
  return parseNumber(text);
}

// What is wrong with a number typed into the field called `what`, in the
// words a form shows; null when it reads as a number. `example` is a
// well-formed value shown to the user.
export function numberProblem(text, what, example = '1 500,50') {
  const both = pointReadings(text);
  if (both) {
    return what + ': «' + String(text).trim() + '» — это ' + formatNumber(both.thousands) + ' или '
      + formatNumber(both.fraction) + '? Напишите без точки: «' + formatNumber(both.thousands) + '» или «'
      + formatNumber(both.fraction) + '»';
  }
  if (parseNumber(text) === null) return what + ': введите число, например ' + example;
  return null;
}

// Rounds to kopecks, half away from zero, without the binary surprises of
// toFixed (1.005 must give 1.01).
export function round2(value) {
  const sign = value < 0 ? -1 : 1;
  return (sign * Math.round(Math.abs(value) * 100 + 1e-7)) / 100;
}

const moneyFormat = new Intl.NumberFormat('ru-RU', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const plainFormat = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 6 });

// "1 500,50": two decimals, no-break spaces between thousands.
export function formatMoney(value) {
  return moneyFormat.format(round2(Number(value) || 0));
}

// A quantity or rate as typed back into a field: "1,5", "1 000".
export function formatNumber(value) {
  if (value === null || value === undefined || value === '') return '';
  return plainFormat.format(Number(value) || 0);
}

// One invoice line: its amount (quantity times price) and the VAT in it.
// With VAT inside the price the amount already holds the tax; on top, the
// tax is added to it.
export function lineFigures(quantity, price, rate, vatOnTop) {
  const amount = round2((Number(quantity) || 0) * (Number(price) || 0));
  const r = Number(rate) || 0;
  const vat = r <= 0 ? 0 : round2(vatOnTop ? (amount * r) / 100 : (amount * r) / (100 + r));
  return { amount, vat };
}

// The three totals of an invoice from its lines, as the document prints
// them: total, VAT in it, total to pay.
export function invoiceTotals(lines, vatOnTop) {
  let amount = 0;
  let vat = 0;
  for (const line of lines) {
    const f = lineFigures(line.quantity, line.price, line.vat_rate, vatOnTop);
    amount += f.amount;
    vat += f.vat;
  }
  amount = round2(amount);
  vat = round2(vat);
  return {
    total_amount: amount,
    vat_amount: vat,
    total_with_vat: vatOnTop ? round2(amount + vat) : amount,
  };
}

// Russian plural: plural(3, ['счёт', 'счёта', 'счетов']).
export function plural(n, forms) {
  const a = Math.abs(n) % 100;
  const b = a % 10;
  if (a > 10 && a < 20) return forms[2];
  if (b > 1 && b < 5) return forms[1];
  if (b === 1) return forms[0];
  return forms[2];
}
