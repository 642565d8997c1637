// Mail pages against real peers, in Debian's chromium against the real
// program and a fresh database: a Dovecot and a recording aiosmtpd started
// for the test (the same servers the C++ mail tests use, see mail_peers),
// trusted through SSL_CERT_FILE like any private CA. A mailbox is added and
// checked, synchronised with the progress bar reaching its end, a received
// message answered with an attachment that the SMTP server must receive,
// and a draft saved, left and reopened with its fields kept.
//
// usage: mail_flows.test.mjs QUILLORY SCREENSHOT_DIR MAIL_PEERS
import assert from 'node:assert/strict';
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

// Header words in RFC 2047 form, as a mail program writes them.
const word = (text) => '=?UTF-8?B?' + Buffer.from(text).toString('base64') + '?=';
const PDF = Buffer.from('%PDF-1.4\n% счёт за февраль\n'.repeat(40));
const inbox = [
  ['new/1.eml', `From: ${word('Иван Поставщиков')} <ivan@supplier.test>
To: ${LOGIN}
Cc: sklad@supplier.test
Subject: ${word('Счёт за февраль')}
Date: Mon, 14 Dec 2026 10:00:00 +0300
Message-ID: <schet-1@supplier.test>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="part"

--part
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8bit

Добрый день! Счёт за февраль во вложении.
--part
Content-Type: application/pdf; name="schet.pdf"
Content-Disposition: attachment; filename*=UTF-8''%D1%81%D1%87%D1%91%D1%82.pdf
Content-Transfer-Encoding: base64

${PDF.toString('base64').replace(/(.{76})/g, '$1\n')}
--part--
`],
  ['new/2.eml', `From: sklad@supplier.test
To: ${LOGIN}
Subject: ${word('Отгрузка в среду')}
Date: Mon, 14 Dec 2026 11:30:00 +0300
Message-ID: <otgruzka-2@supplier.test>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8bit

Машина будет в среду до обеда.
`],
  ['new/3.eml', `From: ${word('Бухгалтерия «Ромашки»')} <buh@romashka.test>
To: ${LOGIN}
Subject: ${word('Акт сверки')}
Date: Tue, 15 Dec 2026 09:05:00 +0300
Message-ID: <akt-3@romashka.test>
MIME-Version: 1.0
Content-Type: text/html; charset=utf-8
Content-Transfer-Encoding: 8bit

<p>Просим подписать <b>акт сверки</b> до конца месяца.</p>
`],
];

const ids = {};

try {
  await s.open();
  await runChecks([
    ['ящик добавляется, «Проверить» проходит на Dovecot и aiosmtpd', async () => {
      await go('#/mail');
      await page.click('button:has-text("Добавить ящик")');
      const fields = {
        name: 'Бухгалтерия «Вектор»', email: LOGIN, imap_server: '127.0.0.1', imap_port: String(peers.imapsPort),
        smtp_server: '127.0.0.1', smtp_port: String(peers.smtpPort), password: PASSWORD,
      };
      for (const [k, v] of Object.entries(fields)) await page.fill(`.dialog [name="${k}"]`, v);
      await page.click('#test-account');
      await notice('Проверка пройдена: IMAP и SMTP отвечают, вход выполнен');
      assert.equal(await page.locator('.notice.error').count(), 0);
      await shot('mail-account-checked');
      await page.click('.dialog button[type="submit"]');
      await notice('добавлен');
      const accounts = await callApi('get_email_accounts');
      assert.equal(accounts.length, 1);
      ids.account = accounts[0].id;
    }],

    ['«Проверить почту»: полоса доходит до конца, число новых писем показано, письма в списке', async () => {
      for (const [name, text] of inbox) await peers.addMessage(name, text);
      // Every state the bar passes through, as the page draws it.
      await page.evaluate(() => {
        window.barStates = [];
        new MutationObserver(() => {
          const bar = document.querySelector('#accounts .sync-bar');
          if (bar) window.barStates.push([bar.value, bar.max, bar.hasAttribute('value')]);
        }).observe(document.querySelector('#accounts'), { subtree: true, childList: true, attributes: true });
      });
      await page.click('#accounts button:has-text("Проверить почту")');
      await page.waitForSelector('#accounts .sync-result:has-text("Новых писем: 3")', { timeout: 60000 });
      const states = await page.evaluate(() => window.barStates);
      const [value, max] = states.at(-1);
      assert.ok(max >= 3 && value === max, JSON.stringify(states));
      const determinate = states.filter((x) => x[2]).map((x) => x[0]);
      assert.deepEqual(determinate, [...determinate].sort((a, b) => a - b), 'полоса не идёт назад: ' + JSON.stringify(states));
      await page.waitForSelector('#mail-list tbody tr:nth-child(3)');
      assert.equal(await page.locator('#mail-list tbody tr').count(), 3);
      assert.equal(await page.locator('#mail-list tr.unread').count(), 3);
      await page.waitForSelector('#folders .badge:has-text("3")');
      const marked = await page.locator('#mail-list tr', { has: page.locator('[title="Есть вложения"]') }).allTextContents();
      assert.equal(marked.length, 1);
      assert.match(marked[0], /Счёт за февраль/);
      await shot('mail-synced');
      // A second pass finds nothing new.
      await page.click('#accounts button:has-text("Проверить почту")');
      await page.waitForSelector('#accounts .sync-result:has-text("Новых писем нет")', { timeout: 60000 });
    }],

    ['ответ с приложенным файлом приходит на SMTP-сервер со вложением и остаётся в переписке', async () => {
      await page.click('#mail-list a:has-text("Счёт за февраль")');
      await page.waitForSelector('#attachments li:has-text("счёт.pdf")');
      // The name and size, beside «Сохранить как…» and «Распознать счёт».
      const shown = await page.$eval('#attachments li', (li) => [...li.childNodes]
        .filter((n) => !(n.classList && (n.classList.contains('save-as') || n.classList.contains('recognise-attachment'))))
        .map((n) => n.textContent).join(''));
      assert.equal(plain(shown), 'счёт.pdf ' + Math.round(PDF.length / 1024) + ' КБ');
      assert.equal(await page.textContent('#attachments li .save-as'), 'Сохранить как…');
      ids.received = Number(page.url().match(/#\/mail\/(\d+)/)[1]);
      await shot('mail-message-attachment');
      await page.click('a:has-text("Ответить всем")');
      await page.waitForFunction(() => document.querySelector('[name="to"]')?.value === 'ivan@supplier.test');
      assert.equal(await page.inputValue('[name="cc"]'), 'sklad@supplier.test');
      const file = join(s.program.dir, 'акт сверки.txt');
      writeFileSync(file, 'Акт сверки за февраль подписан.');
      await page.setInputFiles('#attach-files + input[type="file"]', file);
      await page.waitForSelector('#compose-files li:has-text("акт сверки.txt")');
      await page.fill('[name="body"]', 'Счёт получили, акт прилагаем.\n\n' + await page.inputValue('[name="body"]'));
      await shot('mail-reply-attachment');
      await page.click('#compose button[type="submit"]');
      await notice('Письмо отправлено');
      const received = await peers.messages();
      assert.equal(received.length, 1);
      const [m] = received;
      assert.equal(m.mail_from, LOGIN);
      assert.deepEqual(m.rcpt_tos, ['ivan@supplier.test', 'sklad@supplier.test']);
      const h = m.parsed.headers;
      assert.equal(h.Subject.value, 'Re: Счёт за февраль');
      // The leaves of the MIME tree, wherever the sender nests them.
      const leaves = (node) => (node.parts ? node.parts.flatMap(leaves) : [node]);
      const parts = leaves(m.parsed.tree);
      const textPart = parts.find((p) => p.type === 'text/plain');
      assert.match(textPart.text, /^Счёт получили, акт прилагаем\.\n[\s\S]*> Добрый день! Счёт за февраль во вложении\./);
      const attached = parts.find((p) => p.filename === 'акт сверки.txt');
      assert.ok(attached, JSON.stringify(parts.map((p) => p.filename)));
      assert.equal(Buffer.from(attached.data, 'base64').toString(), 'Акт сверки за февраль подписан.');
      // The answer is tied to its conversation in the store and, for the
      // other side's program, by its headers.
      const original = await callApi('get_email', ids.received);
      assert.equal(h['In-Reply-To'].value, '<' + original.message_id + '>');
      const sent = await callApi('get_emails', ids.account, 'sent', 10);
      assert.equal(sent.length, 1);
      assert.equal(sent[0].subject, 'Re: Счёт за февраль');
      assert.equal(sent[0].in_reply_to, original.message_id);
      assert.equal(sent[0].thread_id, original.thread_id);
      assert.equal(sent[0].is_read, true, 'своё письмо не считается непрочитанным');
    }],

    ['черновик сохраняется и открывается из «Черновиков» со всеми полями', async () => {
      await go('#/mail/compose?account=' + ids.account);
      await page.waitForSelector('#compose');
      const fields = {
        to: 'ivan@supplier.test, buh@romashka.test', cc: 'sklad@supplier.test', subject: 'Сверка за квартал',
        body: 'Добрый день!\n\nПришлите, пожалуйста, акт сверки за IV квартал.\n\n— Бухгалтерия «Вектор»',
      };
      for (const [k, v] of Object.entries(fields)) await page.fill(`[name="${k}"]`, v);
      await page.click('#save-draft');
      await notice('Черновик сохранён');
      await go('#/mail');
      await page.click('#folders button:has-text("Черновики")');
      await page.click('#mail-list a:has-text("Сверка за квартал")');
      await page.waitForFunction(() => document.querySelector('[name="subject"]')?.value === 'Сверка за квартал');
      assert.match(page.url(), /#\/mail\/compose\?draft=\d+$/);
      for (const [k, v] of Object.entries(fields)) assert.equal(await page.inputValue(`[name="${k}"]`), v, k);
      assert.equal(await page.inputValue('[name="account_id"]'), String(ids.account));
      assert.equal(plain(await page.textContent('.page-title')), 'Черновик');
      await shot('mail-draft-reopened');
      // Saving again changes the same draft.
      await page.fill('[name="subject"]', 'Сверка за IV квартал');
      await page.click('#save-draft');
      await notice('Черновик сохранён');
      const drafts = await callApi('get_emails', ids.account, 'drafts', 10);
      assert.deepEqual(drafts.map((d) => [d.subject, d.is_read]), [['Сверка за IV квартал', true]]);
      // Unread: the two received messages not opened yet, nothing of our own.
      assert.equal(await callApi('get_unread_email_count'), 2);
      // A blind copy is for sending only: the page says the draft drops it.
      await page.fill('[name="bcc"]', 'director@vector.test');
      await page.waitForSelector('#draft-note:has-text("Скрытая копия в черновике не сохраняется")');
      await page.fill('[name="bcc"]', '');
      page.once('dialog', (d) => d.accept());
      await go('#/mail');
      await page.click('#folders button:has-text("Черновики")');
      await page.waitForSelector('#mail-list td:has-text("ivan@supplier.test, buh@romashka.test")');
      await shot('mail-drafts');
    }],

    ['неудачная проверка почты показывает ответ сервера', async () => {
      // A wrong password stored for the mailbox: the pass must fail and say so.
      await page.click('#accounts button:has-text("Изменить")');
      await page.fill('.dialog [name="password"]', 'неверный');
      await page.click('.dialog button[type="submit"]');
      await notice('Изменения сохранены');
      await page.click('#accounts button:has-text("Проверить почту")');
      const said = await notice('IMAP', '.error');
      assert.match(said, /AUTHENTICATIONFAILED|[Aa]uthentication|вход/, said);
      assert.equal(await page.locator('#accounts .sync-bar').count(), 0);
      await shot('mail-sync-failed');
    }],

    ['страницы почты открывались без ошибок в консоли', async () => {
      assert.deepEqual(s.problems, []);
    }],
  ], (name) => shot('failed-' + name.slice(0, 40).replace(/[^\p{L}\d]+/gu, '-')));
} finally {
  await s.close();
  await peers.stop();
}
