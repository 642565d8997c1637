// Closing documents as an accountant makes them, in Debian's chromium
// against the real program and a fresh database: an act and a УПД of both
// statuses from a saved invoice, each downloaded and read back with
// pdftotext, the status suggested by the VAT flag of the settings, the
// counterparty's tab listing them, and removal. Screenshots go to the
// folder named by the second argument.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

const s = await openSession(binary, { shots });
const { page, go, callApi, notice, shot } = s;
const flat = (t) => t.replace(/\s+/g, ' ');

// Downloads a closing document from the row `rowText` of the invoice card
// and gives its file name, its text as pdftotext reads it in reading order
// (`text`) and its layout text with each table row on one line (`rows`).
async function download(rowText) {
  const row = page.locator('#invoice-closing tr', { hasText: rowText });
  const [file] = await Promise.all([page.waitForEvent('download'), row.locator('button:has-text("Скачать PDF")').click()]);
  const path = join(shots, 'closing-' + file.suggestedFilename());
  await file.saveAs(path);
  const rows = execFileSync('pdftotext', ['-layout', path, '-']).toString().replace(/[ \t]+/g, ' ');
  return { name: file.suggestedFilename(), text: flat(execFileSync('pdftotext', [path, '-']).toString()), rows, path };
}

async function makeDocument(button, { number, status } = {}) {
  await page.click(button);
  await page.waitForSelector('#closing-form');
  await page.waitForFunction(() => document.querySelector('[name="closing_number"]').value !== '');
  if (number) await page.fill('[name="closing_number"]', number);
  if (status) await page.selectOption('[name="upd_status"]', status);
  await page.click('#closing-form button:has-text("Создать")');
}

try {
  await s.open();
  const settings = await callApi('get_settings');
  await callApi('save_settings', {
    ...settings, company_name: 'ООО «Вектор»', company_inn: '7707083893', company_kpp: '773601001',
    company_address: 'г. Москва, ул. Тверская, д. 7', company_director: 'Иванов Иван Иванович', act_format: 'А-{YYYY}-{NNN}',
  });
  const company = (await callApi('create_company', {
    name: 'ООО «Ромашка»', inn: '6901000001', kpp: '690101001', legal_address: 'г. Тверь, ул. Лесная, д. 1', director: 'Сидоров С. С.',
  })).id;
  const invoice = (await callApi('create_invoice', {
    company_id: company, number: 'СЧ-2026-004', date: '2026-02-10', buyer_name: 'ООО «Ромашка»', buyer_inn: '6901000001',
    total_amount: 13300, vat_amount: 2300, total_with_vat: 13300,
    items: [
      { product_name: 'Консультация по учёту', quantity: 2, unit: 'ч', price: 6100, amount: 12200, vat_rate: 22 },
      { product_name: 'Справочник бухгалтера', quantity: 1, unit: 'шт', price: 1100, amount: 1100, vat_rate: 10 },
    ],
  })).id;
  const year = new Date().getFullYear();

  await runChecks([
    ['ставки НДС 2026 года в строке счёта и 22 % по умолчанию для новой базы', async () => {
      assert.equal(settings.default_vat_rate, 22);
      await go('#/invoices/new?company=' + company);
      await page.waitForSelector('[name="vat_0"]');
      const rates = await page.$$eval('[name="vat_0"] option', (os) => os.map((o) => o.textContent.trim()));
      assert.deepEqual(rates, ['22 %', '10 %', '7 %', '5 %', '0 %', 'Без НДС']);
      assert.equal(await page.inputValue('[name="vat_0"]'), '22');
    }],

    ['акт из счёта: номер по формату, скачивается и читается со всеми реквизитами', async () => {
      await go('#/invoices/' + invoice);
      await page.waitForSelector('#make-act');
      await page.setViewportSize({ width: 1024, height: 700 });
      await makeDocument('#make-act');
      await notice('Акт № А-' + year + '-001 создан');
      await page.waitForSelector('#invoice-closing tr:has-text("Акт № А-' + year + '-001")');
      await shot('closing-invoice-act');
      const { name, text } = await download('Акт № А-' + year);
      assert.equal(name, 'Акт_А-' + year + '-001.pdf');
      for (const part of ['Акт № А-' + year + '-001 от', 'Исполнитель: ООО «Вектор», ИНН 7707083893, КПП 773601001',
        'Заказчик: ООО «Ромашка», ИНН 6901000001', 'Основание: Счет № СЧ-2026-004 от 10 февраля 2026 г.',
        'Консультация по учёту', 'В том числе НДС 22 %: 2 200,00', 'В том числе НДС 10 %: 100,00',
        'Всего оказано услуг 2, на сумму 13 300,00 руб.', 'Тринадцать тысяч триста рублей 00 копеек',
        'ИСПОЛНИТЕЛЬ', 'ЗАКАЗЧИК', 'М.П.', 'Иванов Иван Иванович']) {
        assert.ok(text.includes(part), part + '\n' + text);
      }
      await page.setViewportSize({ width: 1400, height: 900 });
    }],

    ['УПД статус 1 по умолчанию у плательщика НДС и статус 2 по выбору', async () => {
      await go('#/invoices/' + invoice);
      await page.waitForSelector('#make-upd');
      await page.click('#make-upd');
      await page.waitForSelector('[name="upd_status"]');
      await page.waitForFunction(() => document.querySelector('[name="closing_number"]').value !== '');
      assert.equal(await page.inputValue('[name="upd_status"]'), '1');
      assert.equal(await page.inputValue('[name="closing_number"]'), '001');
      await shot('closing-new-upd');
      await page.click('#closing-form button:has-text("Создать")');
      await notice('УПД № 001 создан');
      await makeDocument('#make-upd', { number: 'У-2', status: '2' });
      await notice('УПД № У-2 создан');
      await page.waitForSelector('#invoice-closing tr:has-text("УПД № У-2")');
      const one = await download('УПД № 001');
      assert.equal(one.name, 'УПД_001.pdf');
      for (const part of ['Статус: 1', 'Счет-фактура № 001 от', 'Российский рубль, 643', '(5а)', '(5б)']) {
        assert.ok(one.text.includes(part), part + '\n' + one.text);
      }
      for (const row of ['А 1 1а 1б 2 2а 3 4 5 6 7 8 9 10 10а 11 12 12а 13',
        '-- 1 Консультация по учёту -- 356 ч 2.0 5 000,00 10 000,00 без акциза 22 % 2 200,00 12 200,00',
        'Всего к оплате (9) 11 000,00 X 2 300,00 13 300,00']) {
        assert.ok(one.rows.includes(row), row + '\n' + one.rows);
      }
      const two = await download('УПД № У-2');
      assert.ok(two.text.includes('Статус: 2'), two.text);
      assert.match(execFileSync('pdfinfo', [two.path]).toString(), /Page size:\s+841\.89 x 595\.276/);
      await shot('closing-invoice-list');
    }],

    ['организация без НДС: УПД предлагается со статусом 2, акт «Без налога (НДС)»', async () => {
      await go('#/settings');
      await page.waitForSelector('[name="vat_payer"]');
      await page.uncheck('[name="vat_payer"]');
      await shot('closing-settings');
      await page.click('button:has-text("Сохранить")');
      await notice('Настройки сохранены');
      assert.equal((await callApi('get_settings')).vat_payer, false);
      await go('#/invoices/' + invoice);
      await page.waitForSelector('#make-upd');
      await page.click('#make-upd');
      await page.waitForSelector('[name="upd_status"]');
      await page.waitForFunction(() => document.querySelector('[name="upd_status"]').value === '2');
      await page.keyboard.press('Escape');
      await makeDocument('#make-act');
      await notice('Акт № А-' + year + '-002 создан');
      const { text } = await download('Акт № А-' + year + '-002');
      assert.ok(text.includes('Без налога (НДС)'), text);
      assert.ok(!text.includes('НДС 22 %'), text);
    }],

    ['вкладка контрагента и удаление документа', async () => {
      await go('#/companies/' + company + '?tab=closing');
      await page.waitForSelector('#company-closing');
      const rows = await page.$$eval('#company-closing tbody tr td:first-child', (tds) => tds.map((td) => td.textContent.trim()));
      assert.equal(rows.length, 4);
      assert.ok(rows.every((r) => /^(Акт|УПД) № /.test(r)), rows.join(' | '));
      await shot('closing-company-tab');
      await go('#/invoices/' + invoice);
      await page.waitForSelector('#invoice-closing tr:has-text("УПД № У-2")');
      await page.locator('#invoice-closing tr', { hasText: 'УПД № У-2' }).locator('button:has-text("Удалить")').click();
      await page.click('.dialog button:has-text("Удалить")');
      await notice('удалён');
      await page.waitForSelector('#invoice-closing tr:has-text("УПД № У-2")', { state: 'detached' });
      assert.equal((await callApi('get_closing_documents_by_invoice', invoice)).length, 3);
    }],
  ], (name) => shot('closing-failed-' + name.slice(0, 20)));
  assert.deepEqual(s.problems, []);
} finally {
  await s.close();
}
