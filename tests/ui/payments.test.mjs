// Payments as an accountant meets them, in Debian's chromium against the
// real program: the start page's overview of what is owed and overdue, a
// bank statement file loaded through «Выписка банка» with its payments
// matched to invoices, an unmatched one given its invoice by hand, the same
// file loaded twice, the status filter of «Счета» and the payments of one
// invoice added and deleted. Screenshots go to the folder named by the
// second argument.
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';
const statement = join(dirname(fileURLToPath(import.meta.url)), '..', 'testdata', 'bank', 'statement_cp1251.txt');

const s = await openSession(binary, { shots });
const { page, problems, text, go, callApi, notice, shot } = s;
const day = (offset) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  const p = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
};
const ruDay = (iso) => iso.slice(8, 10) + '.' + iso.slice(5, 7) + '.' + iso.slice(0, 4);

try {
  await s.open();
  await callApi('save_settings', {
    ...(await callApi('get_settings')), company_name: 'ООО «Вектор»', company_inn: '7707083893',
    bank_name: 'ПАО Сбербанк', bank_bik: '044525225', bank_corr_account: '30101810400000000225',
    bank_settlement_account: '40702810900000000001',
  });
  const buyer = (await callApi('create_company', { name: 'ООО «Ромашка»', inn: '7701234567' })).id;
  const ip = (await callApi('create_company', { name: 'ИП Сидоров', inn: '500100732259' })).id;
  const invoice = async (company, number, inn, total, date, due) => (await callApi('create_invoice', {
    company_id: company, number, date, due_date: due, buyer_name: company === buyer ? 'ООО «Ромашка»' : 'ИП Сидоров', buyer_inn: inn,
    total_amount: total, total_with_vat: total, items: [{ product_name: 'Услуги', quantity: 1, price: total, amount: total, vat_rate: 0 }],
  })).id;
  const first = await invoice(buyer, 'СЧ-2026-001', '7701234567', 1500.5, day(-3), day(2));
  await invoice(ip, 'СЧ-2026-002', '500100732259', 4000, day(-3), day(2));
  const late = await invoice(buyer, 'СЧ-2026-003', '7701234567', 200, day(-20), day(-12));

  await runChecks([
    ['главная: сколько нам должны и что просрочено', async () => {
      // The start page was open before the invoices were made: open it afresh.
      await page.reload();
      await page.waitForSelector('#overview');
      assert.equal(await text('#owed-total'), '5 700,50 по 3 счетам');
      assert.match(await text('#overdue-list'), /№ СЧ-2026-003 от .*200,00, просрочен 12 дн\./);
      await page.setViewportSize({ width: 1024, height: 700 });
      await shot('payments-overview-before');
      await page.setViewportSize({ width: 1400, height: 900 });
    }],
    ['выписка: поступления разнесены, чужая оплата отнесена к счёту руками, повтор файла узнан', async () => {
      await go('#/statement');
      await page.setInputFiles('#statement-file + input[type="file"]', statement);
      await notice('Загружено 3 поступления, разнесено 2');
      assert.match((await text('#statement-summary')).replace(/\s+/g, ' '), /Документов в файле: 4, поступлений на ваш счёт: 3, разнесено по счетам: 2, не разнесено: 1/);
      const matched = await page.$$eval('#statement-matched tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim()).join(' | ')));
      assert.deepEqual(matched.map((r) => r.replace(/[\u00a0\u202f]/g, ' ')), ['№ СЧ-2026-001 | 1 500,50', '№ СЧ-2026-002 | 4 000,00']);
      assert.match(await text('#statement-unmatched'), /ООО "Неизвестный"/);
      await page.setViewportSize({ width: 1024, height: 700 });
      await shot('payments-statement');
      await page.setViewportSize({ width: 1400, height: 900 });
      const row = page.locator('#statement-unmatched tbody tr').first();
      await row.locator('select').selectOption(String(late));
      await row.locator('button', { hasText: 'Отнести' }).click();
      await notice('Оплата 200,00 отнесена к счёту № СЧ-2026-003');
      await page.waitForSelector('text=Все оплаты отнесены к счетам');
      await page.setInputFiles('#statement-file + input[type="file"]', statement);
      await notice('Эта выписка уже загружена');
      assert.equal(Number(s.sql('SELECT COUNT(*) FROM payments')), 3);
    }],
    ['счета: отбор по оплате и оплаты счёта', async () => {
      await go('#/invoices');
      await page.selectOption('[name="payment_status"]', 'paid');
      await page.waitForSelector('#invoices tbody tr');
      const rows = await page.$$eval('#invoices tbody tr', (trs) => trs.map((tr) => tr.textContent.replace(/\s+/g, ' ').trim()));
      assert.equal(rows.length, 3, rows.join('\n'));
      assert.ok(rows.every((r) => r.includes('Оплачен')), rows.join('\n'));
      await page.selectOption('[name="payment_status"]', 'overdue');
      await page.waitForSelector('text=Таких счетов нет');
      await shot('payments-invoices-filter');

      await go('#/invoices/' + first);
      await page.waitForSelector('#payments-list');
      assert.match(await text('#payments-summary'), /Оплачено 1 500,50 из 1 500,50/);
      assert.equal(await page.inputValue('[name="due_date"]'), day(2));
      await page.fill('[name="payment_amount"]', '100');
      await page.click('#add-payment button[type="submit"]');
      await notice('Оплата 100,00 добавлена');
      await page.waitForSelector('text=переплата 100,00');
      await page.setViewportSize({ width: 1024, height: 700 });
      await shot('payments-invoice-payments');
      await page.setViewportSize({ width: 1400, height: 900 });
      page.once('dialog', (d) => d.accept());
      await page.click('[aria-label="Удалить оплату 100,00"]');
      await page.waitForSelector('#payments-summary >> text=Оплачено 1 500,50 из 1 500,50');
    }],
    ['главная: после выписки долгов нет, оплата недели ведёт к счёту', async () => {
      const fresh = await invoice(buyer, 'СЧ-2026-004', '7701234567', 300, day(-1), day(4));
      await callApi('add_payment', { invoice_id: fresh, amount: 300, date: day(0), payer_name: 'ООО «Ромашка»' });
      await go('#/');
      await page.waitForSelector('#recent-payments');
      assert.equal(await text('#owed-total'), '0,00 по 0 счетам');
      assert.match(await text('#recent-payments'), new RegExp(ruDay(day(0)) + ' — 300,00, ООО «Ромашка», счёт № СЧ-2026-004'));
      await page.click('#recent-payments >> text=счёт № СЧ-2026-004');
      await page.waitForSelector('#invoice-payments');
      assert.match(page.url(), new RegExp('#/invoices/' + fresh + '$'));
      await go('#/');
      await page.waitForSelector('#overview');
      await shot('payments-overview-after');
    }],
  ], async (name) => shot('payments-failed-' + name.slice(0, 20).replace(/[^a-zа-яё0-9]+/gi, '_')));

  assert.deepEqual(problems, []);
} finally {
  await s.close();
}
