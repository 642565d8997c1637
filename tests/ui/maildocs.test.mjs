// Documents by e-mail as an accountant sends them, in Debian's chromium
// against the real program, a fresh database and a recording aiosmtpd (the
// servers of the C++ mail tests, see mail_peers): an invoice sent from its
// page arrives with its PDF (read back with pdftotext), the letter shows on
// the counterparty's «Почта» tab and «Отправлен …» on the invoice; an overdue
// invoice reminded from the start page; an act and a contract prepared with
// their files; a letter template edited in the settings.
//
// usage: maildocs.test.mjs QUILLORY SCREENSHOT_DIR MAIL_PEERS
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openSession, runChecks } from './harness.mjs';
import { startMailPeers } from './mail_peers.mjs';

const [binary, shots, peersProgram] = process.argv.slice(2);
const LOGIN = 'buh@vector.test';
const PASSWORD = 'Пароль-7';

const peers = await startMailPeers(peersProgram, LOGIN, PASSWORD);
const s = await openSession(binary, { shots, env: { SSL_CERT_FILE: peers.caFile } });
const { page, callApi, go, notice, shot, plain } = s;

// Today as the pages print it, and an ISO date `days` from today.
const iso = (days) => {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const p = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
};
const ru = (isoDate) => isoDate.split('-').reverse().join('.');
const leaves = (node) => (node.parts ? node.parts.flatMap(leaves) : [node]);

// The same page at the small screen of an office laptop and a larger one.
async function shots2(name) {
  await page.setViewportSize({ width: 1024, height: 700 });
  await shot(name + '-1024');
  await page.setViewportSize({ width: 1400, height: 900 });
  await shot(name);
}

// Waits until the compose page has filled in the document's letter.
async function letterOpened(subject) {
  await page.waitForFunction((t) => document.querySelector('[name="subject"]')?.value.startsWith(t), subject);
}

const ids = {};

try {
  await s.open();
  await runChecks([
    ['подготовка: организация, контрагент с контактом, ящик, счёт', async () => {
      await callApi('save_settings', { company_name: 'ООО «Вектор»', company_inn: '7707083893', invoice_due_days: 5 });
      ids.company = (await callApi('create_company', { name: 'ООО «Ромашка»', inn: '7701234567', email: 'buh@romashka.test' })).id;
      await callApi('create_contact', { company_id: ids.company, name: 'Петрова Анна', position: 'главный бухгалтер', email: 'petrova@romashka.test' });
      ids.account = (await callApi('save_email_account', {
        name: 'Бухгалтерия «Вектор»', email: LOGIN, imap_server: '127.0.0.1', imap_port: peers.imapsPort,
        smtp_server: '127.0.0.1', smtp_port: peers.smtpPort, password: PASSWORD, use_tls: true,
      })).id;
      const item = { product_name: 'Картриджи для принтера', quantity: 2, unit: 'шт', price: 6100.25, amount: 12200.5, vat_rate: 22 };
      ids.date = iso(-20);
      ids.due = iso(-10);
      ids.invoice = (await callApi('create_invoice', {
        company_id: ids.company, number: 'СЧ-117', date: ids.date, due_date: ids.due, buyer_name: 'ООО «Ромашка»', buyer_inn: '7701234567',
        supplier_name: 'ООО «Вектор»', total_amount: 12200.5, vat_amount: 2200.09, total_with_vat: 12200.5, items: [item],
      })).id;
      assert.ok(ids.invoice);
    }],

    ['«Отправить по почте» на счёте: адрес, тема, текст и PDF уже в письме', async () => {
      await go('#/invoices/' + ids.invoice);
      await page.click('[data-send-mail="invoice-' + ids.invoice + '"]');
      await letterOpened('Счет № СЧ-117');
      assert.equal(plain(await page.textContent('.page-title')), 'Отправка счёта');
      assert.equal(await page.inputValue('[name="to"]'), 'buh@romashka.test');
      assert.equal(await page.inputValue('[name="subject"]'), 'Счет № СЧ-117 от ' + ru(ids.date));
      const body = await page.inputValue('[name="body"]');
      assert.match(plain(body), /на сумму 12 200,50 руб\. Просим оплатить его до /);
      assert.match(body, /С уважением,\nООО «Вектор»$/);
      assert.match(plain(await page.textContent('#compose-files')), /^Счет_СЧ-117\.pdf \d+ КБ/);
      // The contact's address is offered, one click away.
      await page.waitForSelector('#offered-addresses button:has-text("petrova@romashka.test")');
      await shots2('maildocs-invoice-compose');
      await page.click('#offered-addresses button:has-text("petrova@romashka.test")');
      assert.equal(await page.inputValue('[name="to"]'), 'buh@romashka.test, petrova@romashka.test');
      await page.click('#compose button[type="submit"]');
      await notice('Письмо отправлено');
      // Back on the invoice, which says where it went.
      await page.waitForSelector('[data-sendings="invoice-' + ids.invoice + '"] [data-sent="document"]');
      assert.match(page.url(), new RegExp('#/invoices/' + ids.invoice + '$'));
      assert.equal(plain(await page.textContent('[data-sent="document"]')),
        'Отправлен ' + ru(iso(0)) + ' на buh@romashka.test, petrova@romashka.test');
      await shots2('maildocs-invoice-sent');
    }],

    ['SMTP-сервер получил письмо с PDF именно этого счёта', async () => {
      const received = await peers.messages();
      assert.equal(received.length, 1);
      const [m] = received;
      assert.deepEqual(m.rcpt_tos, ['buh@romashka.test', 'petrova@romashka.test']);
      assert.equal(m.parsed.headers.Subject.value, 'Счет № СЧ-117 от ' + ru(ids.date));
      const pdf = leaves(m.parsed.tree).find((p) => p.filename === 'Счет_СЧ-117.pdf');
      assert.ok(pdf, JSON.stringify(leaves(m.parsed.tree).map((p) => [p.type, p.filename])));
      assert.equal(pdf.type, 'application/pdf');
      const file = join(shots, 'maildocs-received-invoice.pdf');
      writeFileSync(file, Buffer.from(pdf.data, 'base64'));
      const text = execFileSync('pdftotext', ['-layout', file, '-']).toString().replace(/\s+/g, ' ');
      assert.match(text, /Счет на оплату № СЧ-117/i);
      assert.match(text, /ООО «Ромашка»/);
      assert.match(text, /12 200,50/);
    }],

    ['письмо видно на вкладке «Почта» контрагента', async () => {
      await go('#/companies/' + ids.company + '?tab=mail');
      await page.waitForSelector('#mail-list a:has-text("Счет № СЧ-117")');
      await shots2('maildocs-company-mail');
    }],

    ['«Напомнить» в обзоре стартовой страницы: письмо-напоминание со счётом, отметка на счёте', async () => {
      await go('#/');
      await page.waitForSelector('[data-remind="' + ids.invoice + '"]');
      await shots2('maildocs-overview');
      await page.click('[data-remind="' + ids.invoice + '"]');
      await letterOpened('Напоминание об оплате');
      assert.equal(plain(await page.textContent('.page-title')), 'Напоминание об оплате');
      assert.equal(await page.inputValue('[name="to"]'), 'buh@romashka.test');
      assert.match(plain(await page.inputValue('[name="body"]')), new RegExp('срок оплаты — ' + ru(ids.due).replace(/\./g, '\\.') + '\\. Остаток к оплате: 12 200,50 руб\\.'));
      assert.match(plain(await page.textContent('#compose-files')), /^Счет_СЧ-117\.pdf/);
      await shots2('maildocs-reminder-compose');
      await page.click('#compose button[type="submit"]');
      await notice('Письмо отправлено');
      await page.waitForSelector('#overdue-list [data-sent="reminder"]');
      assert.equal(plain(await page.textContent('#overdue-list [data-sent="reminder"]')),
        'Напоминание отправлено ' + ru(iso(0)) + ' на buh@romashka.test');
      const received = await peers.messages();
      assert.equal(received.length, 2);
      assert.ok(leaves(received[1].parsed.tree).some((p) => p.filename === 'Счет_СЧ-117.pdf'));
      await go('#/invoices/' + ids.invoice);
      await page.waitForSelector('[data-sendings="invoice-' + ids.invoice + '"] [data-sent="reminder"]');
      assert.match(plain(await page.textContent('[data-sendings="invoice-' + ids.invoice + '"]')), /Отправлен .*Напоминание отправлено /);
    }],

    ['акт со счёта: письмо «Закрывающие документы» с PDF акта, отметка в строке акта', async () => {
      // Made on the invoice's page, as the user does, which lists it at once.
      await page.click('#make-act');
      await page.waitForSelector('#closing-form');
      await page.waitForFunction(() => document.querySelector('[name="closing_number"]').value !== '');
      await page.fill('[name="closing_number"]', 'А-9');
      await page.click('#closing-form button:has-text("Создать")');
      await page.waitForSelector('#invoice-closing tr:has-text("А-9")');
      ids.act = (await callApi('get_closing_documents_by_invoice', ids.invoice))[0].id;
      await page.click('[data-send-mail="closing-' + ids.act + '"]');
      await letterOpened('Акт № А-9');
      assert.match(await page.inputValue('[name="body"]'), /закрывающие документы по счету № СЧ-117: Акт № А-9/);
      assert.match(plain(await page.textContent('#compose-files')), /^Акт_А-9\.pdf/);
      await page.click('#compose button[type="submit"]');
      await notice('Письмо отправлено');
      await page.waitForSelector('#invoice-closing [data-sendings="closing-' + ids.act + '"] [data-sent="document"]');
      await shots2('maildocs-act-sent');
    }],

    ['договор: письмо с DOCX, вложение можно убрать', async () => {
      ids.contract = (await callApi('create_contract', { company_id: ids.company, number: 'Д-2026-007', date: iso(-30), amount: 150000,
        description: '### Предмет договора\nПоставка картриджей.' })).id;
      await go('#/contracts/' + ids.contract);
      await page.click('[data-send-mail="contract-' + ids.contract + '"]');
      await letterOpened('Договор № Д-2026-007');
      assert.equal(plain(await page.textContent('.page-title')), 'Отправка договора');
      assert.match(plain(await page.textContent('#compose-files')), /^Договор_.*\.docx/);
      await page.click('#compose-files button:has-text("Убрать")');
      assert.equal(await page.locator('#compose-files li').count(), 0);
    }],

    ['шаблон письма правится в настройках и идёт в следующее письмо', async () => {
      page.once('dialog', (d) => d.accept());  // the contract letter left unsent
      await go('#/settings');
      await page.click('#letters-link');
      await page.click('#letters-list button:has-text("Счет на оплату")');
      await page.fill('#letter-form [name="subject"]', 'Счет {number} на {total} руб. от {our_company_name}');
      await page.click('#letter-form button[type="submit"]');
      await notice('Шаблон «Счет на оплату» сохранён');
      await shots2('maildocs-letter-templates');
      await go('#/invoices/' + ids.invoice);
      await page.click('[data-send-mail="invoice-' + ids.invoice + '"]');
      await letterOpened('Счет СЧ-117');
      assert.equal(plain(await page.inputValue('[name="subject"]')), 'Счет СЧ-117 на 12 200,50 руб. от ООО «Вектор»');
    }],

    ['страницы открывались без ошибок в консоли', async () => {
      assert.deepEqual(s.problems, []);
    }],
  ], (name) => shot('failed-' + name.slice(0, 40).replace(/[^\p{L}\d]+/gu, '-')));
} finally {
  await s.close();
  await peers.stop();
}
