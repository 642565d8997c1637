// What makes an accountant trust the mail pages and the window, in Debian's
// chromium against the real program: a letter is never sent by a stray
// Enter nor without a subject or a text unasked; a program that stopped is
// said to have stopped (in Russian, within seconds) and never passes for
// empty data; notices do not pile up and go once the form is saved; a
// draft shows its date; the message's own styles stay in its frame; read
// and unread are one unambiguous click; an attachment no program opens says
// so and can be saved where the user wants; the assistant hears the whole
// conversation; choosing an AI service proposes its model.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

// A model that answers every question and keeps what it was sent.
const modelRequests = [];
const model = createServer((req, res) => {
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', () => {
    modelRequests.push(JSON.parse(body || '{}'));
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: 'Ответ номер ' + modelRequests.length } }] }));
  });
});
await new Promise((r) => model.listen(0, '127.0.0.1', r));
const modelUrl = 'http://127.0.0.1:' + model.address().port;

// An empty desktop: no program is registered for any file type but the
// system's own, so an unusual attachment has none.
const desktop = mkdtempSync(join(tmpdir(), 'quillory-desktop-'));
const s = await openSession(binary, {
  shots,
  env: {
    OPENAI_BASE_URL: modelUrl + '/v1', XDG_CONFIG_HOME: join(desktop, 'config'), XDG_DATA_HOME: join(desktop, 'data'),
  },
  // A stopped program makes the browser log its refused requests.
  tolerate: /ERR_CONNECTION_REFUSED|Failed to load resource|directive: "img-src data:"/,
});
const { page, go, shot, sql, callApi, notice, plain } = s;
await s.open();

// A question the page asks (leaving a filled form) is answered "yes" and
// kept, so a check can tell whether one was asked.
const asked = [];
page.on('dialog', (d) => { asked.push(d.message()); d.accept(); });

const ids = {};
const sendCalls = [];
page.on('request', (r) => { if (r.url().includes('/api/send_email')) sendCalls.push(JSON.parse(r.postData())); });

// A message stored as the inbox pass would store it.
function addMessage({ subject, html = '', text = '', folder = 'inbox', sent, received, read = 0, messageId }) {
  const q = (x) => "'" + String(x).replace(/'/g, "''") + "'";
  sql(`INSERT INTO emails (account_id, message_id, thread_id, subject, body_text, body_html, from_name, from_email, to_emails,
    date_sent, date_received, folder, is_read) VALUES (${ids.account}, ${q(messageId || subject + '@sender.test')},
    ${q(messageId || subject + '@sender.test')}, ${q(subject)}, ${q(text)}, ${q(html)}, 'Иван Отправитель', 'ivan@sender.test',
    '["buh@vector.test"]', ${q(sent)}, ${q(received)}, ${q(folder)}, ${read})`);
  return Number(sql('SELECT max(id) FROM emails'));
}

await runChecks([
  ['ящик и контрагент с адресом для подсказок', async () => {
    const r = await callApi('save_email_account', {
      name: 'ООО «Вектор»', email: 'buh@vector.test', imap_server: '127.0.0.1', smtp_server: '127.0.0.1', smtp_port: 1,
      password: 'пароль', use_tls: false,
    });
    assert.equal(r.success, true, JSON.stringify(r));
    ids.account = r.id;
    await callApi('create_company', { name: 'ООО «Ромашка»', inn: '7728168971', email: 'zakaz@romashka.test' });
  }],

  ['Enter в «Кому» берёт подсказку или ведёт дальше, но письмо не отправляет', async () => {
    await go('#/mail/compose?account=' + ids.account);
    const to = page.locator('input[name="to"]');
    await to.waitFor();
    await to.click();
    await to.type('рома');
    await page.waitForSelector('#to-suggestions li:has-text("zakaz@romashka.test")');
    await shot('compose-suggestions');
    await to.press('Enter');
    assert.equal(await to.inputValue(), 'zakaz@romashka.test, ', 'Enter takes the suggestion');
    await to.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'cc', 'Enter with no suggestion moves on');
    await page.fill('input[name="subject"]', 'Счёт');
    await page.press('input[name="subject"]', 'Enter');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'body');
    await page.waitForTimeout(300);
    assert.equal(sendCalls.length, 0, 'nothing was sent');
    assert.equal(sql('SELECT count(*) FROM emails'), '0');
  }],

  ['письмо без темы или текста отправляется только после вопроса', async () => {
    await page.fill('input[name="subject"]', '');
    await page.click('#compose button[type="submit"]');
    const dialog = page.locator('.dialog[aria-label="Отправка письма"]');
    await dialog.waitFor();
    assert.match(plain(await dialog.textContent()), /нет темы и текста/);
    await shot('compose-ask-empty');
    await dialog.locator('button:has-text("Отмена")').click();
    await page.waitForTimeout(200);
    assert.equal(sendCalls.length, 0, 'cancelled: nothing sent');
    await page.fill('textarea[name="body"]', 'Добрый день!');
    await page.click('#compose button[type="submit"]');
    await dialog.waitFor();
    assert.match(plain(await dialog.textContent()), /нет темы\. Отправить его без темы\?/);
    await dialog.locator('button:has-text("Отправить")').click();
    // The mailbox's server is not there: the attempt itself is what counts.
    await notice('Ошибка', '.error');
    assert.equal(sendCalls.length, 1);
    assert.deepEqual(sendCalls[0][0].to, ['zakaz@romashka.test']);
    assert.equal(sendCalls[0][0].subject, '');
  }],

  ['ошибки формы уходят после сохранения, одинаковые сообщения не копятся', async () => {
    await go('#/');
    await go('#/settings');
    const name = page.locator('input[name="company_name"]');
    await name.waitFor();
    await name.fill('');
    for (let i = 0; i < 3; i++) await page.click('form button[type="submit"]');
    assert.equal(await page.locator('.notice.error', { hasText: 'Наименование организации' }).count(), 1,
      'the same error three times is one notice');
    await name.fill('ООО «Вектор»');
    await page.click('form button[type="submit"]');
    await notice('Настройки сохранены');
    assert.equal(await page.locator('.notice.error').count(), 0, 'the saved form has no errors left');
    assert.equal(await page.locator('text=Есть несохранённые изменения').count(), 0);
  }],

  ['выбор ИИ-сервиса предлагает его модель, прежняя возвращается', async () => {
    const provider = page.locator('select[name="ai_provider"]');
    const modelField = page.locator('input[name="ai_model"]');
    await page.fill('input[name="ai_model"]', 'gpt-4o');
    await provider.selectOption('gigachat');
    assert.equal(await modelField.inputValue(), 'GigaChat');
    await provider.selectOption('lmstudio');
    assert.equal(await modelField.inputValue(), 'local-model');
    await provider.selectOption('openai');
    assert.equal(await modelField.inputValue(), 'gpt-4o', 'the model typed for OpenAI comes back');
    await shot('settings-provider-model');
    await page.check('input[name="ai_enabled"]');
    await page.fill('input[name="ai_api_key"]', 'ключ-для-проверки');
    await page.click('form button[type="submit"]');
    await notice('Настройки сохранены');
  }],

  ['помощник отправляет модели весь разговор', async () => {
    await go('#/assistant');
    const q = page.locator('input[name="question"]');
    await q.waitFor();
    await page.waitForSelector('input[name="question"]:not([disabled])');
    await q.fill('Какие документы нужны для сверки с ООО?');
    await q.press('Enter');
    await page.waitForSelector('#chat :text("Ответ номер 1")');
    await q.fill('А для ИП?');
    await q.press('Enter');
    await page.waitForSelector('#chat :text("Ответ номер 2")');
    await shot('assistant-conversation');
    const messages = modelRequests[modelRequests.length - 1].messages;
    assert.deepEqual(messages, [
      { role: 'user', content: 'Какие документы нужны для сверки с ООО?' },
      { role: 'assistant', content: 'Ответ номер 1' },
      { role: 'user', content: 'А для ИП?' },
    ]);
  }],

  ['черновик показывает дату в «Черновиках», сохранённая форма не говорит о несохранённом', async () => {
    await go('#/mail/compose?account=' + ids.account);
    await page.locator('input[name="to"]').waitFor();
    await page.fill('input[name="to"]', 'zakaz@romashka.test');
    await page.fill('input[name="subject"]', 'Черновик договора');
    await page.click('#save-draft');
    await notice('Черновик сохранён');
    await page.waitForSelector('h1:has-text("Черновик")');
    const questions = asked.length;
    await page.click('a:has-text("К почте")');
    await page.waitForSelector('#folders');
    assert.equal(asked.length, questions, 'leaving a saved draft asks nothing');
    await page.click('#folders button:has-text("Черновики")');
    const row = page.locator('#mail-list tr', { hasText: 'Черновик договора' });
    await row.waitFor();
    await shot('mail-drafts');
    assert.match(plain(await row.locator('td').nth(4).textContent()), /^\d\d\.\d\d\.\d{4} \d\d:\d\d$/);
  }],

  ['письма идут по своей дате, а не по времени получения', async () => {
    addMessage({ subject: 'Старое письмо', sent: '2026-02-01T09:00:00+03:00', received: '2026-02-10T12:00:05' });
    addMessage({ subject: 'Новое письмо', sent: '2026-02-09T09:00:00+03:00', received: '2026-02-10T12:00:01' });
    addMessage({ subject: 'Среднее письмо', sent: '2026-02-05T06:30:00+00:00', received: '2026-02-10T12:00:03' });
    await go('#/');
    await go('#/mail');
    await page.waitForSelector('#mail-list tr:has-text("Старое письмо")');
    const subjects = await page.$$eval('#mail-list tbody tr td:nth-child(4)', (tds) => tds.map((td) => td.textContent.trim()));
    assert.deepEqual(subjects, ['Новое письмо', 'Среднее письмо', 'Старое письмо']);
  }],

  ['прочитано/не прочитано — одним нажатием в списке и на письме', async () => {
    const row = page.locator('#mail-list tr', { hasText: 'Новое письмо' });
    const toggle = row.locator('.read-toggle');
    assert.equal(await toggle.getAttribute('aria-label'), 'Отметить прочитанным');
    await toggle.click();
    await page.waitForSelector('#mail-list tr:not(.unread):has-text("Новое письмо")');
    assert.equal(sql("SELECT is_read FROM emails WHERE subject = 'Новое письмо'"), '1');
    assert.equal(page.url().includes('#/mail/'), false, 'the dot does not open the message');
    assert.equal(await toggle.getAttribute('aria-label'), 'Отметить непрочитанным');
    await toggle.click();
    await page.waitForSelector('#mail-list tr.unread:has-text("Новое письмо")');
    assert.equal(sql("SELECT is_read FROM emails WHERE subject = 'Новое письмо'"), '0');
    await shot('mail-read-toggle');
    await page.click('#mail-list a:has-text("Новое письмо")');
    await page.waitForSelector('#toggle-read:has-text("Отметить непрочитанным")');
    await page.click('#toggle-read');
    await page.waitForSelector('#toggle-read:has-text("Отметить прочитанным")');
    assert.equal(sql("SELECT is_read FROM emails WHERE subject = 'Новое письмо'"), '0');
  }],

  ['стили HTML-письма остаются в его рамке', async () => {
    const html = `<html><head><style>
        table.grid td { border: 2px solid rgb(200, 0, 0); color: rgb(0, 0, 200); }
        .total { background: url(${modelUrl}/track.png); }
      </style></head>
      <body><table class="grid"><tr><td id="cell">Сумма</td><td class="total">4 000 руб.</td></tr></table></body></html>`;
    const id = addMessage({ subject: 'Акт сверки', html, sent: '2026-02-11T10:00:00+03:00', received: '2026-02-11T10:01:00' });
    const before = modelRequests.length;
    await go('#/mail/' + id);
    const frame = page.frameLocator('#mail-body');
    await frame.locator('#cell').waitFor();
    const style = await frame.locator('#cell').evaluate((td) => {
      const cs = getComputedStyle(td);
      return { border: cs.borderTopColor + ' ' + cs.borderTopWidth, color: cs.color };
    });
    assert.deepEqual(style, { border: 'rgb(200, 0, 0) 2px', color: 'rgb(0, 0, 200)' });
    await page.waitForSelector('#images-blocked');
    await page.waitForTimeout(300);
    assert.equal(modelRequests.length, before, 'a picture named by a style block is not fetched');
    await shot('mail-html-styles');
  }],

  ['вложение, которое нечем открыть: сообщение по-русски и «Сохранить как…»', async () => {
    const id = addMessage({ subject: 'Подписанный акт', text: 'Акт с подписью', sent: '2026-02-12T10:00:00+03:00', received: '2026-02-12T10:01:00' });
    const folder = join(s.program.dir, 'app', 'attachments', String(ids.account), String(id));
    mkdirSync(folder, { recursive: true });
    const bytes = Buffer.from([0x30, 0x82, 0x01, 0x00, 0xff, 0x00, 0x42]);
    writeFileSync(join(folder, 'акт.sig'), bytes);
    sql(`INSERT INTO email_attachments (email_id, filename, content_type, size, file_path)
      VALUES (${id}, 'акт.sig', 'application/pkcs7-signature', ${bytes.length}, '${join(folder, 'акт.sig')}')`);
    // The system's save dialog cannot be clicked here: the page's one is
    // replaced by one that takes the name offered and keeps what is written.
    await page.evaluate(() => {
      window.savedFiles = [];
      window.showSaveFilePicker = async ({ suggestedName }) => {
        const chunks = [];
        return {
          name: suggestedName,
          async createWritable() {
            return { async write(b) { chunks.push(...new Uint8Array(b)); }, async close() { window.savedFiles.push({ name: suggestedName, bytes: chunks }); } };
          },
        };
      };
    });
    await go('#/mail/' + id);
    await page.click('#attachments button:has-text("акт.sig")');
    const text = await notice('нет программы', '.error');
    assert.match(text, /На этом компьютере нет программы, которая открывает такие файлы \(\.sig/);
    await shot('mail-attachment-no-program');
    await page.click('#attachments button:has-text("Сохранить как…")');
    await notice('сохранён');
    const saved = await page.evaluate(() => window.savedFiles);
    assert.deepEqual(saved, [{ name: 'акт.sig', bytes: [...bytes] }]);
  }],

  ['остановленная программа: статус, русское сообщение, список не выдаёт себя за пустой', async () => {
    await go('#/companies');
    await page.waitForSelector('#companies');
    await s.program.stop();
    const stopped = Date.now();
    await page.waitForSelector('#status.error', { timeout: 8000 });
    const seconds = (Date.now() - stopped) / 1000;
    assert.ok(seconds < 6, 'the status turned after ' + seconds + ' s');
    assert.match(plain(await page.textContent('#status')), /не отвечает/);
    await go('#/products');
    await go('#/companies');
    await page.waitForSelector('.load-failed');
    assert.equal(await page.locator('text=Контрагентов пока нет').count(), 0);
    await go('#/mail');
    await page.waitForSelector('.load-failed');
    assert.equal(await page.locator('text=Почтовых ящиков пока нет').count(), 0);
    const errors = await page.locator('.notice.error').allTextContents();
    assert.equal(errors.filter((t) => /не отвечает/.test(t)).length, 1, 'one notice, not one per call: ' + errors.join(' | '));
    assert.ok(errors.every((t) => !/Failed to fetch/.test(t)), errors.join(' | '));
    assert.match(errors.join(' '), /Запустите Quillory снова/);
    await page.setViewportSize({ width: 1024, height: 700 });
    await shot('program-stopped');
  }],
], async (name) => shot('failed-' + name.slice(0, 40).replace(/[^\p{L}\d]+/gu, '-')));

assert.deepEqual(s.problems.filter((p) => !/ERR_CONNECTION_REFUSED|Failed to fetch|Failed to load/.test(p)), []);
await s.browser.close();
model.close();
