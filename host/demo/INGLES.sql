-- The demo translation database (language INGLES): report titles of the AF document
-- definitions, as the save dialog reads them (component TDesignQuickReport).
CREATE TABLE PROPRIED (
  CDPROGRAMA VARCHAR(20) NOT NULL,
  NMCOMPONENTE VARCHAR(60) NOT NULL,
  NMPROPRIEDADE VARCHAR(60) NOT NULL,
  NRVALORPROP INTEGER NOT NULL,
  STAGRVALPROP VARCHAR(250),
  STVALORPROP VARCHAR(250),
  PRIMARY KEY (CDPROGRAMA, NMCOMPONENTE, NMPROPRIEDADE, NRVALORPROP));
INSERT INTO PROPRIED VALUES ('LIB045AF01', 'TDesignQuickReport', 'ReportTitle', 1, 'Autorização de Fornecimento', 'Supply Authorization');
INSERT INTO PROPRIED VALUES ('LIB045AF02', 'TDesignQuickReport', 'ReportTitle', 1, 'Autorização de Fornecimento com Preços', 'Supply Authorization with Prices');
INSERT INTO PROPRIED VALUES ('LIB045AF03', 'TDesignQuickReport', 'ReportTitle', 1, 'Autorização de Fornecimento Resumida', 'Supply Authorization (Summary)');
INSERT INTO PROPRIED VALUES ('CMP076', 'TDesignQuickReport', 'ReportTitle', 1, 'Alteração/Aprovação de AF''s', 'Supply Authorization Changes and Approvals');
