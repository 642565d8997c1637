// Pieces shared by every page, each in its own file here; pages and the
// shell import them from this one entry.
export { notify, dismiss, dismissKey, clearErrors, Notices, run, BusyIndicator } from './notices.js';
export { setDirty, isDirty, LEAVE_QUESTION, navigate } from './navigation.js';
export { useForm, useFirstField, checkRequired, Field, Area, Select, Check, VAT_RATES } from './forms.js';
export { NumberInput, NumberField } from './number_input.js';
export { Dialog, Confirm } from './dialogs.js';
export { loadCompanies, readCompanies, forgetCompanies, cachedCompanies, searchCompanies, CompanyPicker } from './companies.js';
export { readBase64, handOver, FileButton, downloadBase64, saveFileAs, sizeText } from './files.js';
export { today, ruDate, ruDateTime, isoDate } from './dates.js';
export { useList, useRemove, ListFailed } from './lists.js';
export { useAiEnabled, AiOff, useRecognise } from './ai.js';
export { InvoiceTable } from './invoice_table.js';
export { MailList, addresses } from './mail_list.js';
export { TaskDialog } from './task_dialog.js';
export { foldText, compareValues, useSort } from './sorting.js';
export { requisiteDoubts, useRequisiteMarks } from './requisites.js';
export { InvoiceClosingDocuments, CompanyClosingDocuments } from './closing.js';
export { PAYMENT_STATUSES, statusText, ReceivablesTable, InvoicePayments } from './payments.js';
export { documentMailLink, SendByMail, DocumentSendings } from './document_mail.js';
