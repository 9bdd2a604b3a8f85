// Dates and times as the shop lives them. The service stores moments in UTC
// ("2026-12-17T19:18:22"), and the shop reads them on its own clock: in the
// time zone the service names in /me (fuso_horario), which the session's
// snapshot keeps for starts without the service. A plain day ("2027-01-16",
// a due date) is a calendar day, not a moment, and is shown as it is. Every
// screen and printed sheet shows dates through these helpers.

var MV_FUSO_PADRAO = 'America/Sao_Paulo';

function mvFusoHorario() {
  var fuso = me && me.fuso_horario;
  return typeof fuso === 'string' && fuso ? fuso : MV_FUSO_PADRAO;
}

// Making an Intl formatter is slow, so one is kept per zone. A zone the
// browser does not know falls back to the default one.
var mvFormatadoresHora = {};
function mvFormatadorHora(fuso) {
  if (!mvFormatadoresHora[fuso]) {
    try {
      mvFormatadoresHora[fuso] = new Intl.DateTimeFormat('en-US', {
        timeZone: fuso, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
        hour: '2-digit', minute: '2-digit'
      });
    } catch (e) {
      if (fuso === MV_FUSO_PADRAO) throw e;
      mvFormatadoresHora[fuso] = mvFormatadorHora(MV_FUSO_PADRAO);
    }
  }
  return mvFormatadoresHora[fuso];
}

// The shop's calendar and clock at a moment (milliseconds since the epoch):
// { ano, mes, dia, hora, minuto } as zero-padded texts.
function mvPartesNaLoja(ms) {
  var partes = {};
  mvFormatadorHora(mvFusoHorario()).formatToParts(new Date(ms)).forEach(function (p) { partes[p.type] = p.value; });
  return { ano: partes.year, mes: partes.month, dia: partes.day, hora: partes.hour === '24' ? '00' : partes.hour,
    minuto: partes.minute };
}

var MV_DIA_ISO = /^(\d{4})-(\d{2})-(\d{2})$/;
var MV_DIA_BR = /^(\d{2})\/(\d{2})\/(\d{4})( \d{2}:\d{2})?$/;
// A stored time (UTC when it carries no zone), or an ISO time with its zone.
var MV_MOMENTO = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(Z|[+-]\d{2}:\d{2})?$/;

// A value as the helpers read it: { dia: 'DD/MM/AAAA' } for a plain day, or
// { ms } for a moment, or null when it is neither.
function mvLeData(valor) {
  if (valor instanceof Date) return isNaN(valor.getTime()) ? null : { ms: valor.getTime() };
  var texto = String(valor == null ? '' : valor).trim();
  var m = MV_DIA_ISO.exec(texto);
  if (m) return { dia: m[3] + '/' + m[2] + '/' + m[1] };
  m = MV_DIA_BR.exec(texto);
  if (m) return { dia: texto.slice(0, 10), jaMostrado: texto };  // the service already wrote it for the shop
  m = MV_MOMENTO.exec(texto);
  if (!m) return null;
  var ms = m[7]
    ? Date.parse(m[1] + '-' + m[2] + '-' + m[3] + 'T' + m[4] + ':' + m[5] + ':' + (m[6] || '00') + m[7])
    : Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] || 0));
  return isNaN(ms) ? null : { ms: ms };
}

// "DD/MM/AAAA": a plain day as it is, a moment on the shop's calendar; ""
// for an empty or unreadable value.
function mvDataBR(valor) {
  var lido = mvLeData(valor);
  if (!lido) return '';
  if (lido.dia) return lido.dia;
  var p = mvPartesNaLoja(lido.ms);
  return p.dia + '/' + p.mes + '/' + p.ano;
}

// "DD/MM/AAAA HH:MM" on the shop's clock; a plain day has no time to show
// and reads "DD/MM/AAAA"; "" for an empty or unreadable value.
function mvDataHoraBR(valor) {
  var lido = mvLeData(valor);
  if (!lido) return '';
  if (lido.dia) return lido.jaMostrado || lido.dia;
  var p = mvPartesNaLoja(lido.ms);
  return p.dia + '/' + p.mes + '/' + p.ano + ' ' + p.hora + ':' + p.minuto;
}

// Today on the shop's calendar, "AAAA-MM-DD", as date fields and due dates
// take it.
function mvHojeISO() {
  var p = mvPartesNaLoja(Date.now());
  return p.ano + '-' + p.mes + '-' + p.dia;
}

// The day so many days after a plain day "AAAA-MM-DD" (before it when
// negative); calendar arithmetic, with no clock in it.
function mvSomaDiasISO(dia, dias) {
  var m = MV_DIA_ISO.exec(String(dia || ''));
  if (!m) return '';
  return new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + dias)).toISOString().slice(0, 10);
}
